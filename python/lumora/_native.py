"""The shared library through ctypes: finding and loading it, the records of
<lumora/lumora.h> declared once, the function prototypes, and the one lock
that keeps two Python threads from being inside the library at once."""

from __future__ import annotations

import ctypes
import importlib
import os
import signal
import struct
import sys
import threading
from pathlib import Path
from types import TracebackType
from typing import Any, Callable, Dict, Iterator, List, Optional, Tuple, Type

__all__ = ["LibraryError", "library", "library_path", "call", "ProgressCall"]

_WINDOWS = sys.platform == "win32"


class LibraryError(ImportError):
    """The Lumora shared library cannot be found or loaded by this Python."""


# ---------------------------------------------------------------------------
# Records, laid out as the C compiler lays out <lumora/lumora.h>: fixed-width
# fields, natural alignment (tests compare every offset with the compiler's).


class CONNECTIONINFO(ctypes.Structure):
    _fields_ = [
        ("nSize", ctypes.c_int16),
        ("nPort", ctypes.c_int16),
        ("lBaudRate", ctypes.c_int32),
    ]


class CAMERAINFO(ctypes.Structure):
    _fields_ = [
        ("nSize", ctypes.c_int16),
        ("nSetting16", ctypes.c_int16),
        ("nSetting1", ctypes.c_int16),
        ("nSetting7", ctypes.c_int16),
        ("lSetting3", ctypes.c_int32),
        ("nSetting33", ctypes.c_int16),
        ("nSetting6", ctypes.c_int16),
        ("lSetting2", ctypes.c_int32),
        ("szSetting22", ctypes.c_char * 32),
        ("szSetting26", ctypes.c_char * 32),
        ("nCameraClass", ctypes.c_int16),
        ("nPicturesTaken", ctypes.c_int16),
        ("nPicturesRemaining", ctypes.c_int16),
        ("nSetting71", ctypes.c_int16),
    ]


class PICTUREINFO(ctypes.Structure):
    _fields_ = [
        ("nSize", ctypes.c_int16),
        ("lTimeDate", ctypes.c_int32),
        ("lShutter", ctypes.c_int32),
        ("nFlash", ctypes.c_int16),
        ("nMacro", ctypes.c_int16),
        ("nProtect", ctypes.c_int16),
        ("nColorMode", ctypes.c_int16),
        ("szID", ctypes.c_char * 32),
        ("lWidth", ctypes.c_int32),
        ("lHeight", ctypes.c_int32),
        ("nXDpi", ctypes.c_int16),
        ("nYDpi", ctypes.c_int16),
        ("nThumbWidth", ctypes.c_int16),
        ("nThumbHeight", ctypes.c_int16),
        ("nRotation", ctypes.c_int16),
    ]


RECORDS: Dict[str, Type[ctypes.Structure]] = {
    "tagCONNECTIONINFO": CONNECTIONINFO,
    "tagCAMERAINFO": CAMERAINFO,
    "tagPICTUREINFO": PICTUREINFO,
}

CAMERAINFO_SIZE = 92
PICTUREINFO_SIZE = 72
# Fields holding these are neither read nor written.
IGNORE_NUMBER = -1
IGNORE_TEXT = b"__CamIgnore"

# The library calls back with cdecl on every platform.
PROGRESS = ctypes.CFUNCTYPE(None, ctypes.c_int16)

_i16, _i32, _long = ctypes.c_int16, ctypes.c_int32, ctypes.c_long
_str, _ptr = ctypes.c_char_p, ctypes.c_void_p
_PROTOTYPES: Dict[str, Tuple[Any, List[Any]]] = {
    "LMR_OpenCamera": (_i16, [_i16, _long]),
    "LMR_CloseCamera": (_i16, []),
    "LMR_IsCameraOpen": (_i16, []),
    "LMR_GetConnectionInfo": (_i16, [ctypes.POINTER(CONNECTIONINFO)]),
    "LMR_GetNumberPicturesTaken": (_i16, []),
    "LMR_GetNumberPicturesRemaining": (_i16, []),
    "LMR_TakePicture": (_i16, [_i16]),
    "LMR_ErasePicture": (_i16, [_i16]),
    "LMR_EraseAllPictures": (_i16, []),
    "LMR_ProtectPicture": (_i16, [_i16, _i16]),
    "LMR_SetLCDMode": (_i16, [_i16]),
    "LMR_GetCameraInfo": (_i16, [ctypes.POINTER(CAMERAINFO)]),
    "LMR_SetCameraInfo": (_i16, [ctypes.POINTER(CAMERAINFO)]),
    "LMR_GetPicture_File": (_i16, [_i16, _i16, _str, PROGRESS]),
    "LMR_GetPicture_Memory": (_i16, [_i16, _i16, ctypes.POINTER(_ptr), PROGRESS]),
    "LMR_SetPicture_File": (_i16, [_str, PROGRESS]),
    "LMR_SetPicture_Memory": (_i16, [_ptr, PROGRESS]),
    "LMR_GetPictureInformation": (_i16, [_i16, ctypes.POINTER(PICTUREINFO)]),
    "LMR_GetFileInformation": (_i16, [_str, ctypes.POINTER(PICTUREINFO)]),
    "LMR_Convert_File": (_i16, [_str, _str, PROGRESS]),
    "LMR_Convert_Memory": (_i16, [_ptr, ctypes.POINTER(_ptr), PROGRESS]),
    "LMR_RotateFile": (_i16, [_str, _str, _i16, PROGRESS]),
    "LMR_GetAPIVersion": (_i16, [ctypes.POINTER(_i16), ctypes.POINTER(_i16)]),
}
# The library's own extensions; the Windows DLL exports only the calls above.
_EXTENSIONS: Dict[str, Tuple[Any, List[Any]]] = {
    "lmr_failure_cause": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_int]),
    "lmr_conversion_warning": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_int]),
    "lmr_rotate_file": (_i16, [_str, _str, _i16, ctypes.c_uint, PROGRESS]),
    "lmr_set_download_verify": (None, [ctypes.c_int]),
    "lmr_stop_call": (None, []),
}
_GLOBAL_MEMORY: Dict[str, Tuple[Any, List[Any]]] = {
    "GlobalAlloc": (_ptr, [ctypes.c_uint, ctypes.c_size_t]),
    "GlobalLock": (_ptr, [_ptr]),
    "GlobalUnlock": (ctypes.c_int, [_ptr]),
    "GlobalSize": (ctypes.c_size_t, [_ptr]),
    "GlobalFree": (_ptr, [_ptr]),
}
GMEM_MOVEABLE = 0x0002

# ---------------------------------------------------------------------------
# Finding the library.


def _names() -> List[str]:
    if _WINDOWS:
        return ["lumora.dll"]
    if sys.platform == "darwin":
        return ["liblumora.1.dylib", "liblumora.dylib"]
    return ["liblumora.so.1", "liblumora.so"]


def _candidates() -> Iterator[str]:
    here = Path(__file__).resolve().parent
    for name in _names():
        yield str(here / name)
    try:
        # Written by cmake --install: where the library is, from here.
        install = importlib.import_module(__name__.rsplit(".", 1)[0] + "._install")
    except ImportError:
        install = None
    if install is not None:
        libdir = (here / str(install.LIBRARY_DIR)).resolve()
        for name in _names():
            yield str(libdir / name)
    # The system's library path.
    yield from _names()


def _pe_is_64bit(path: str) -> Optional[bool]:
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
        pe = struct.unpack_from("<I", head, 0x3C)[0]
        machine = struct.unpack_from("<H", head, pe + 4)[0]
    except (OSError, struct.error):
        return None
    return bool(machine == 0x8664)


def _load(path: str) -> ctypes.CDLL:
    python64 = struct.calcsize("P") == 8
    if _WINDOWS and os.path.isfile(path):
        dll64 = _pe_is_64bit(path)
        if dll64 is not None and dll64 != python64:
            raise LibraryError(
                f"{path} is a {'64' if dll64 else '32'}-bit library and this Python is "
                f"{'64' if python64 else '32'}-bit: a process loads only libraries of its own "
                f"kind. Use a {'64' if dll64 else '32'}-bit Python, or the lumora.dll built "
                f"for {'64' if python64 else '32'}-bit Windows."
            )
    try:
        return ctypes.CDLL(path)
    except OSError as e:
        if getattr(e, "winerror", None) == 193:  # ERROR_BAD_EXE_FORMAT
            raise LibraryError(
                f"{path} is not a library for this {8 * struct.calcsize('P')}-bit Python: "
                "lumora.dll is built for 32-bit Windows, load it from a 32-bit Python"
            ) from None
        raise


_lib: Optional[ctypes.CDLL] = None
_lib_path = ""
_load_lock = threading.Lock()


def _declare(lib: ctypes.CDLL) -> None:
    table = dict(_PROTOTYPES)
    table.update(_EXTENSIONS)
    if not _WINDOWS:
        table.update(_GLOBAL_MEMORY)
    for name, (restype, argtypes) in table.items():
        fn = getattr(lib, name, None)
        if fn is None:
            if name in _PROTOTYPES:
                raise LibraryError(f"{_lib_path} does not export {name}: not a Lumora library")
            continue
        fn.restype = restype
        fn.argtypes = argtypes


def library() -> ctypes.CDLL:
    """The loaded library: LUMORA_LIBRARY when set, else the one installed
    beside this package, else the system's."""
    global _lib, _lib_path
    if _lib is not None:
        return _lib
    with _load_lock:
        if _lib is not None:
            return _lib
        named = os.environ.get("LUMORA_LIBRARY")
        tried: List[str] = []
        lib: Optional[ctypes.CDLL] = None
        if named:
            try:
                lib = _load(named)
            except OSError as e:
                raise LibraryError(f"LUMORA_LIBRARY={named} cannot be loaded: {e}") from None
            _lib_path = named
        else:
            for candidate in _candidates():
                if os.sep in candidate and not os.path.exists(candidate):
                    continue
                try:
                    lib = _load(candidate)
                except OSError as e:
                    tried.append(f"{candidate}: {e}")
                    continue
                _lib_path = candidate
                break
            if lib is None:
                raise LibraryError(
                    "the Lumora library was not found: install it (its package, or cmake "
                    "--install), or name it in LUMORA_LIBRARY"
                    + ("; tried " + "; ".join(tried) if tried else "")
                )
        assert lib is not None
        _declare(lib)
        _lib = lib
        return lib


def library_path() -> str:
    """The file the library was loaded from (loads it first)."""
    library()
    return _lib_path


def has(name: str) -> bool:
    return getattr(library(), name, None) is not None


if _WINDOWS:

    def memory() -> Any:
        k = ctypes.WinDLL("kernel32")  # type: ignore[attr-defined]
        for name, (restype, argtypes) in _GLOBAL_MEMORY.items():
            getattr(k, name).restype = restype
            getattr(k, name).argtypes = argtypes
        return k

else:

    def memory() -> Any:
        return library()


# ---------------------------------------------------------------------------
# One call at a time.

# The library keeps its state in one camera object and takes no locks of its
# own: every call from Python holds this lock. It is reentrant so that a
# progress callback may ask for what needs no library call, but a callback
# that calls the library itself is refused (the call it reports on is still
# running).
_lock = threading.RLock()
_inside = threading.local()


def _text(fn_name: str) -> str:
    fn = getattr(library(), fn_name, None)
    if fn is None:
        return ""
    buf = ctypes.create_string_buffer(1024)
    n = fn(buf, len(buf))
    if n <= 0:
        return ""
    return buf.value.decode("utf-8", "replace")


def call(name: str, *args: Any) -> Tuple[int, str]:
    """Runs one library function under the lock; its result and, for a
    negative result, the library's cause (empty when it gives none)."""
    fn = getattr(library(), name)
    with _lock:
        if getattr(_inside, "busy", False):
            raise RuntimeError(
                f"{name} called while a library call is running on this thread "
                "(from a progress callback?): the library takes one call at a time"
            )
        _inside.busy = True
        try:
            result = fn(*args)
            cause = _text("lmr_failure_cause") if result is not None and result < 0 else ""
        finally:
            _inside.busy = False
    return (0 if result is None else int(result)), cause


def conversion_warning() -> str:
    with _lock:
        return _text("lmr_conversion_warning")


class ProgressCall:
    """The progress callback handed to one library call. The caller's
    function gets the percentage; when it raises, or Ctrl-C arrives, the
    library is asked to stop the call (lmr_stop_call) and the exception is
    raised again once the call has returned and the camera is in order."""

    def __init__(self, user: Optional[Callable[[int], object]]) -> None:
        self.user = user
        self.error: Optional[BaseException] = None
        self.interrupted = False
        self._previous: Any = None
        self.pointer = PROGRESS(self._report)

    def _stop(self) -> None:
        stop = getattr(library(), "lmr_stop_call", None)
        if stop is not None:
            stop()

    def _report(self, percent: int) -> None:
        if self.error is not None:
            self._stop()
            return
        try:
            if self.interrupted:
                raise KeyboardInterrupt
            if self.user is not None:
                self.user(int(percent))
            if self.interrupted:
                raise KeyboardInterrupt
        except BaseException as e:  # noqa: B902 - handed back to the caller
            self.error = e
            self._stop()

    def _on_sigint(self, signum: int, frame: Any) -> None:
        self.interrupted = True

    def __enter__(self) -> "ProgressCall":
        # Ctrl-C is turned into a stop request while the call runs, so that
        # the camera is left between two commands, not inside one.
        if (
            threading.current_thread() is threading.main_thread()
            and signal.getsignal(signal.SIGINT) is signal.default_int_handler
        ):
            self._previous = signal.signal(signal.SIGINT, self._on_sigint)
        return self

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        value: Optional[BaseException],
        tb: Optional[TracebackType],
    ) -> None:
        if self._previous is not None:
            signal.signal(signal.SIGINT, self._previous)
            self._previous = None

    def raise_pending(self) -> None:
        if self.error is not None:
            error, self.error = self.error, None
            raise error
        if self.interrupted:
            self.interrupted = False
            raise KeyboardInterrupt


# ---------------------------------------------------------------------------
# Movable global memory blocks, the library's way of passing bytes.


def block_from_bytes(data: bytes) -> int:
    """A new movable block holding ``data``; the caller frees it (free_block)."""
    mem = memory()
    handle = mem.GlobalAlloc(GMEM_MOVEABLE, max(len(data), 1))
    if not handle:
        raise MemoryError(f"no memory block of {len(data)} bytes")
    p = mem.GlobalLock(handle)
    if not p:
        mem.GlobalFree(handle)
        raise MemoryError("a memory block cannot be locked")
    ctypes.memmove(p, data, len(data))
    mem.GlobalUnlock(handle)
    return int(handle)


def bytes_from_block(handle: int, size: Optional[int] = None) -> bytes:
    """The first ``size`` bytes of a block (all of it when None)."""
    mem = memory()
    length = int(mem.GlobalSize(handle))
    if size is not None:
        length = min(length, size)
    p = mem.GlobalLock(handle)
    if not p:
        raise MemoryError("a memory block cannot be locked")
    try:
        return ctypes.string_at(p, length)
    finally:
        mem.GlobalUnlock(handle)


def free_block(handle: int) -> None:
    memory().GlobalFree(handle)
