"""The camera on a serial port: connection, settings, pictures."""

from __future__ import annotations

import ctypes
import os
import sys
from dataclasses import dataclass
from pathlib import Path
from types import TracebackType
from typing import (
    TYPE_CHECKING,
    Any,
    Callable,
    Dict,
    Iterator,
    List,
    MutableMapping,
    Optional,
    Sequence,
    Tuple,
    Type,
    Union,
    overload,
)

from . import _native
from .errors import BadPicture, CameraNotFound, LumoraError, error_for
from .info import CameraClass, CameraInfo, Connection, PictureInfo

if TYPE_CHECKING:
    from PIL import Image

__all__ = ["Camera", "Picture", "Pictures", "Settings", "SettingSpec", "SPEEDS"]

Progress = Optional[Callable[[int], object]]
StrPath = Union[str, "os.PathLike[str]"]

SPEEDS = (9600, 19200, 38400, 57600, 115200, 230400)
"""The line speeds a camera can be asked for (None finds the fastest)."""


def _check(name: str, *args: Any, kind: Optional[Type[LumoraError]] = None) -> int:
    result, cause = _native.call(name, *args)
    if result < 0 or result == 0 and name not in _COUNTS:
        raise error_for(result, cause, kind)
    return result


_COUNTS = {"LMR_GetNumberPicturesTaken", "LMR_GetNumberPicturesRemaining", "LMR_IsCameraOpen"}


def _with_progress(name: str, progress: Progress, *args: Any) -> int:
    """Runs a long call with a progress callback that may stop it."""
    reporter = _native.ProgressCall(progress)
    with reporter:
        result, cause = _native.call(name, *args, reporter.pointer)
    reporter.raise_pending()
    if result != 1:
        raise error_for(result, cause)
    return result


def _bind_device(device: str) -> int:
    """The COM number whose LMR_COMn names ``device`` (set in this process),
    as the library opens COM1 to COM9 by those variables."""
    for n in range(1, 10):
        if os.environ.get(f"LMR_COM{n}") == device:
            return n
    for n in range(1, 10):
        if not os.environ.get(f"LMR_COM{n}"):
            os.environ[f"LMR_COM{n}"] = device
            return n
    os.environ["LMR_COM9"] = device
    return 9


PortName = Union[None, int, str, "os.PathLike[str]"]


def _port_number(port: PortName) -> Tuple[int, str]:
    if port is None:
        return 0, "COM1 to COM9"
    if isinstance(port, bool) or not isinstance(port, (int, str, os.PathLike)):
        raise TypeError(f"port must be None, 1 to 9, 'COMn' or a device path, not {port!r}")
    if isinstance(port, int):
        if not 1 <= port <= 9:
            raise ValueError(f"port {port} is out of range: give 1 to 9, 'COMn' or a device path")
        return port, f"COM{port}"
    text = os.fspath(port)
    if text[:3].upper() == "COM" and text[3:].isdigit():
        n = int(text[3:])
        if 1 <= n <= 9:
            return n, f"COM{n}"
        if sys.platform == "win32" and n <= 255:
            return _bind_device("\\\\.\\" + text.upper()), text.upper()
        raise ValueError(f"there is no {text}: give 1 to 9, 'COMn' or a device path")
    if not text:
        raise ValueError("an empty port name")
    return _bind_device(text), text


class Camera:
    """A connection to the camera, in the manner of a serial port object.

    ``port`` is None (search COM1 to COM9), a number 1 to 9, ``"COM3"`` or a
    device path such as ``"/dev/ttyUSB0"`` (a str or a Path); ``speed`` is None for the fastest
    line speed both ends take, or one of SPEEDS. The connection opens at once
    and closes with close() or at the end of a ``with`` block::

        with lumora.Camera("/dev/ttyUSB0") as camera:
            print(len(camera.pictures))

    The library holds one connection per process: a second Camera while one
    is open raises CameraNotFound."""

    def __init__(self, port: PortName = None, speed: Optional[int] = None) -> None:
        if speed is not None and speed not in SPEEDS:
            raise ValueError(f"speed {speed} is not one of {', '.join(map(str, SPEEDS))}")
        self._number, self._name = _port_number(port)
        self._speed = speed
        self._open = False
        self.open()

    def open(self) -> None:
        """Opens the connection (again, after close())."""
        if self._open:
            return
        result, cause = _native.call("LMR_OpenCamera", self._number, self._speed or 0)
        if result != 1:
            if not cause and result == -13:
                cause = (
                    "a connection is already open"
                    if _native.call("LMR_IsCameraOpen")[0] == 1
                    else f"no camera answered on {self._name}"
                )
            raise error_for(result, cause, CameraNotFound)
        self._open = True

    def close(self) -> None:
        """Closes the connection; nothing happens when it is closed already."""
        if self._open:
            self._open = False
            _native.call("LMR_CloseCamera")

    @property
    def is_open(self) -> bool:
        return self._open and _native.call("LMR_IsCameraOpen")[0] == 1

    def __enter__(self) -> "Camera":
        return self

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        value: Optional[BaseException],
        tb: Optional[TracebackType],
    ) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "open" if self._open else "closed"
        return f"<lumora.Camera {self._name} {state}>"

    # -- what the camera is --------------------------------------------------

    @property
    def connection(self) -> Connection:
        """The port and line speed in use."""
        record = _native.CONNECTIONINFO(nSize=ctypes.sizeof(_native.CONNECTIONINFO))
        _check("LMR_GetConnectionInfo", ctypes.byref(record))
        name = self._name if self._number == record.nPort else f"COM{record.nPort}"
        return Connection(port=record.nPort, name=name, speed=record.lBaudRate)

    @property
    def info(self) -> CameraInfo:
        """The camera's class and its picture counts."""
        record = Settings._request([])
        record.nCameraClass = 0
        record.nPicturesTaken = 0
        record.nPicturesRemaining = 0
        _check("LMR_GetCameraInfo", ctypes.byref(record))
        for count in (record.nPicturesTaken, record.nPicturesRemaining):
            if count < 0:
                raise error_for(count, "")
        try:
            camera_class = CameraClass(record.nCameraClass)
        except ValueError:
            camera_class = CameraClass.OTHER
        return CameraInfo(camera_class, record.nPicturesTaken, record.nPicturesRemaining)

    @property
    def settings(self) -> "Settings":
        """The camera's settings as a mapping (see Settings)."""
        return Settings(self)

    # -- the picture store ---------------------------------------------------

    @property
    def pictures(self) -> "Pictures":
        """The pictures in the camera, as a sequence (index 0 is picture 1)."""
        return Pictures(self)

    def picture(self, number: int) -> "Picture":
        """Picture ``number`` (1 to len(pictures); 0 is the picture held by
        take(hold=True))."""
        return Picture(self, number)

    def take(self, hold: bool = False) -> "Picture":
        """Takes a picture and returns it: stored as the last picture, or, with
        ``hold``, held as picture 0 for one download."""
        _check("LMR_TakePicture", 1 if hold else 0)
        return Picture(self, 0 if hold else len(self.pictures))

    def erase(self, number: int) -> None:
        """Erases picture ``number``; the pictures after it move down by one."""
        _check("LMR_ErasePicture", _short(number))

    def erase_all(self) -> None:
        """Erases every picture that is not protected."""
        _check("LMR_EraseAllPictures")

    def protect(self, number: int, on: bool = True) -> None:
        """Protects picture ``number`` from erasing, or releases it."""
        _check("LMR_ProtectPicture", _short(number), 1 if on else 0)

    def set_lcd_mode(self, mode: int) -> None:
        """Switches the camera's LCD mode (0 or 1); close() sets 0 again."""
        if mode not in (0, 1):
            raise ValueError(f"LCD mode {mode}: the camera takes 0 or 1")
        _check("LMR_SetLCDMode", mode)

    def upload(
        self, picture: Union[bytes, bytearray, memoryview, StrPath], progress: Progress = None
    ) -> "Picture":
        """Sends a picture (a file or its bytes) to the camera, where it becomes
        the last picture; one turned on the computer is turned back first.
        Only pictures taken by a camera of the connected kind are accepted."""
        if isinstance(picture, (bytes, bytearray, memoryview)):
            handle = _native.block_from_bytes(bytes(picture))
            try:
                _with_progress("LMR_SetPicture_Memory", progress, handle)
            finally:
                _native.free_block(handle)
        else:
            _with_progress("LMR_SetPicture_File", progress, os.fsencode(picture))
        return Picture(self, len(self.pictures))


def _short(number: int) -> int:
    if not -32768 <= number <= 32767:
        raise BadPicture(-11, "LMR_ERR_BAD_PICTURE", f"no picture {number}")
    return number


class Pictures(Sequence["Picture"]):
    """The camera's pictures: ``len()`` asks the camera for its count, an index
    gives a Picture (``pictures[0]`` is picture number 1, ``pictures[-1]`` the
    last). Numbers follow positions: erasing renumbers the pictures after."""

    def __init__(self, camera: Camera) -> None:
        self._camera = camera

    def __len__(self) -> int:
        return _check("LMR_GetNumberPicturesTaken")

    @overload
    def __getitem__(self, index: int) -> "Picture": ...

    @overload
    def __getitem__(self, index: slice) -> List["Picture"]: ...

    def __getitem__(self, index: Union[int, slice]) -> Union["Picture", List["Picture"]]:
        count = len(self)
        if isinstance(index, slice):
            return [Picture(self._camera, i + 1) for i in range(count)[index]]
        if index < 0:
            index += count
        if not 0 <= index < count:
            raise IndexError(f"picture index {index} out of range: the camera holds {count}")
        return Picture(self._camera, index + 1)

    def __iter__(self) -> Iterator["Picture"]:
        for n in range(1, len(self) + 1):
            yield Picture(self._camera, n)

    @property
    def remaining(self) -> int:
        """How many more pictures the camera has room for."""
        return _check("LMR_GetNumberPicturesRemaining")


class Picture:
    """A picture in the camera, by its number."""

    def __init__(self, camera: Camera, number: int) -> None:
        self.camera = camera
        self.number = number

    def __repr__(self) -> str:
        return f"<lumora.Picture {self.number}>"

    def __eq__(self, other: object) -> bool:
        return (
            isinstance(other, Picture)
            and other.camera is self.camera
            and other.number == self.number
        )

    def __hash__(self) -> int:
        return hash((id(self.camera), self.number))

    @property
    def info(self) -> PictureInfo:
        """The picture information, read from the picture's thumbnail."""
        record = _native.PICTUREINFO(nSize=_native.PICTUREINFO_SIZE)
        _check("LMR_GetPictureInformation", _short(self.number), ctypes.byref(record))
        return PictureInfo._from_record(record)

    def _memory(self, thumbnail: bool, progress: Progress) -> bytes:
        handle = ctypes.c_void_p()
        _with_progress(
            "LMR_GetPicture_Memory",
            progress,
            _short(self.number),
            1 if thumbnail else 0,
            ctypes.byref(handle),
        )
        assert handle.value is not None
        try:
            return _native.bytes_from_block(handle.value)
        finally:
            _native.free_block(handle.value)

    def thumbnail(self) -> bytes:
        """The camera's thumbnail object of the picture, as it stores it."""
        return self._memory(True, None)

    def download(self, progress: Progress = None) -> bytes:
        """The picture: the JPEG file exactly as the camera stores it.
        ``progress`` is called with percentages; if it raises, the download
        stops and the exception comes out of this call."""
        return self._memory(False, progress)

    def save(self, path: StrPath, verify: bool = False, progress: Progress = None) -> Path:
        """Downloads the picture into the file ``path`` (into a folder: as
        ``pictNNNN.jpg`` there, as lmr names it) and returns where it went. The file is
        replaced only by a complete picture. ``verify`` reads the picture
        twice and compares the copies byte for byte."""
        target = Path(path)
        if target.is_dir():
            target = target / f"pict{self.number:04d}.jpg"
        if verify and not _native.has("lmr_set_download_verify"):
            raise NotImplementedError("this library cannot verify downloads")
        with _native._lock:
            if verify:
                _native.library().lmr_set_download_verify(1)
            try:
                _with_progress(
                    "LMR_GetPicture_File", progress, _short(self.number), 0, os.fsencode(target)
                )
            finally:
                if verify:
                    _native.library().lmr_set_download_verify(0)
        return target

    def image(self) -> "Image.Image":
        """The picture as a Pillow image (needs Pillow), decoded by the library."""
        from .files import _image_from_bmp, to_bmp

        return _image_from_bmp(to_bmp(self.download()))


# ---------------------------------------------------------------------------
# Settings.


@dataclass(frozen=True)
class SettingSpec:
    """One setting: its field, what it is, the values it takes."""

    name: str
    field: str
    about: str
    allowed: str
    writable: bool = True
    text: bool = False
    low: int = -32768
    high: int = 32767


_LONG_LOW, _LONG_HIGH = -(2**31), 2**31 - 1
_NUMBER = "-32768 to 32767 except -1"
_SPECS: Dict[str, SettingSpec] = {
    s.name: s
    for s in (
        SettingSpec(
            "setting1",
            "nSetting1",
            "register 1: an index shown through the camera class's table",
            "classes QA9, QA27: 0, 1, 2; QA48, QA64, QA31: 1, 3, 4; others: 1, 3, 4, 5",
            low=0,
            high=255,
        ),
        SettingSpec(
            "setting2",
            "lSetting2",
            "register 2",
            "any 32-bit number except -1",
            low=_LONG_LOW,
            high=_LONG_HIGH,
        ),
        SettingSpec(
            "setting3", "lSetting3", "register 3", "0, or 100 to 125000", low=0, high=125000
        ),
        SettingSpec(
            "setting6",
            "nSetting6",
            "register 6; 2 is refused while setting1 shows 1 (classes QA48, QA64, QA70, others)",
            _NUMBER,
        ),
        SettingSpec("setting7", "nSetting7", "register 7", _NUMBER),
        SettingSpec("setting16", "nSetting16", "register 16", "read only", writable=False),
        SettingSpec(
            "setting22",
            "szSetting22",
            "register 22: a text of up to 32 characters",
            "up to 32 Latin-1 characters",
            text=True,
        ),
        SettingSpec(
            "setting26",
            "szSetting26",
            "register 26: a text",
            "read only",
            writable=False,
            text=True,
        ),
        SettingSpec("setting33", "nSetting33", "register 33", _NUMBER),
        SettingSpec(
            "setting71",
            "nSetting71",
            "register 71: class QA70 cameras only (0 on others)",
            "52 to 156 (class QA70)",
            low=52,
            high=156,
        ),
    )
}


def _setting1_values(camera_class: int) -> Tuple[int, ...]:
    if camera_class in (0, 1):
        return (0, 1, 2)
    if camera_class in (2, 3, 550):
        return (1, 3, 4)
    return (1, 3, 4, 5)


class Settings(MutableMapping[str, Union[int, str]]):
    """The camera's settings by name (``"setting1"`` ... ``"setting71"``).

    Reading a key asks the camera for that setting; assigning checks the
    value (TypeError, ValueError) before anything is sent and raises
    SettingFailed when the camera refuses it. ``spec(name)`` says what a
    setting takes, ``read()`` reads every setting in one request and
    ``update()`` writes several in one."""

    def __init__(self, camera: Camera) -> None:
        self._camera = camera

    @staticmethod
    def _request(names: List[str]) -> _native.CAMERAINFO:
        record = _native.CAMERAINFO(nSize=_native.CAMERAINFO_SIZE)
        for field, _ in _native.CAMERAINFO._fields_[1:]:
            value = getattr(record, field)
            if isinstance(value, bytes):
                setattr(record, field, _native.IGNORE_TEXT)
            else:
                setattr(record, field, _native.IGNORE_NUMBER)
        for name in names:
            spec = _SPECS[name]
            setattr(record, spec.field, b"" if spec.text else 0)
        return record

    @staticmethod
    def spec(name: str) -> SettingSpec:
        """What setting ``name`` is and takes (KeyError for no such setting)."""
        try:
            return _SPECS[name]
        except KeyError:
            raise KeyError(f"there is no setting {name!r}: {', '.join(_SPECS)}") from None

    def allowed(self, name: str) -> str:
        """The values setting ``name`` takes on this camera, for people."""
        spec = self.spec(name)
        if name == "setting1":
            return ", ".join(map(str, _setting1_values(self._camera.info.camera_class)))
        return spec.allowed

    def read(self) -> Dict[str, Union[int, str]]:
        """Every setting, read in one request."""
        record = self._request(list(_SPECS))
        _check("LMR_GetCameraInfo", ctypes.byref(record))
        return {name: self._value(record, spec) for name, spec in _SPECS.items()}

    @staticmethod
    def _value(record: _native.CAMERAINFO, spec: SettingSpec) -> Union[int, str]:
        value = getattr(record, spec.field)
        if spec.text:
            # A c_char array reads as its bytes up to the first NUL.
            return bytes(value).decode("latin-1")
        return int(value)

    def __getitem__(self, name: str) -> Union[int, str]:
        spec = self.spec(name)
        record = self._request([name])
        _check("LMR_GetCameraInfo", ctypes.byref(record))
        return self._value(record, spec)

    def _stage(self, record: _native.CAMERAINFO, name: str, value: Union[int, str]) -> None:
        spec = self.spec(name)
        if not spec.writable:
            raise ValueError(f"{name} is read only")
        if spec.text:
            if not isinstance(value, str):
                raise TypeError(f"{name} takes a text, not {type(value).__name__}")
            try:
                raw = value.encode("latin-1")
            except UnicodeEncodeError:
                raise ValueError(f"{name} takes Latin-1 characters only") from None
            if len(raw) > 32:
                raise ValueError(f"{name} takes up to 32 characters, not {len(raw)}")
            if raw.startswith(_native.IGNORE_TEXT):
                raise ValueError("the text __CamIgnore means 'leave alone' and cannot be written")
            setattr(record, spec.field, raw)
            return
        if isinstance(value, bool) or not isinstance(value, int):
            raise TypeError(f"{name} takes a number, not {type(value).__name__}")
        if value == -1 or not spec.low <= value <= spec.high or (
            name == "setting3" and 0 < value < 100
        ):
            raise ValueError(f"{name}={value} is out of range: {name} takes {spec.allowed}")
        if name in ("setting1", "setting71"):
            camera_class = self._camera.info.camera_class
            if name == "setting1" and value != 255 and value not in _setting1_values(camera_class):
                raise ValueError(
                    f"setting1={value} is not offered by this camera (class "
                    f"{camera_class.name} takes {self.allowed('setting1')})"
                )
            if name == "setting71" and camera_class != CameraClass.QA70:
                raise ValueError(
                    f"setting71 exists only on class QA70 cameras; this one is {camera_class.name}"
                )
        setattr(record, spec.field, value)

    def __setitem__(self, name: str, value: Union[int, str]) -> None:
        self.update({name: value})

    def update(self, *args: Any, **kwargs: Union[int, str]) -> None:
        """Writes several settings in one request; each is checked first."""
        values: Dict[str, Union[int, str]] = dict(*args, **kwargs)
        record = self._request([])
        for name, value in values.items():
            self._stage(record, name, value)
        _check("LMR_SetCameraInfo", ctypes.byref(record))

    def __delitem__(self, name: str) -> None:
        raise TypeError("camera settings cannot be deleted")

    def __iter__(self) -> Iterator[str]:
        return iter(_SPECS)

    def __len__(self) -> int:
        return len(_SPECS)
