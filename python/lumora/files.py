"""Picture files without a camera: information, lossless turns, bitmaps."""

from __future__ import annotations

import ctypes
import io
import os
import struct
from pathlib import Path
from typing import TYPE_CHECKING, Callable, Optional, Union

from . import _native
from .camera import Progress, StrPath, _with_progress
from .errors import ConvertFailed, error_for
from .info import PictureInfo

if TYPE_CHECKING:
    from PIL import Image

__all__ = ["file_info", "rotate", "convert", "to_bmp", "open_image"]

# Options of lmr_rotate_file (<lumora/rotate_options.h>).
_ROTATE_TRIM = 0x1
_ROTATE_UPRIGHT = 0x2
_ROTATE_PRESERVE = 0x10


def file_info(path: StrPath) -> PictureInfo:
    """The picture information of a picture file (NoPictureInfo when it holds
    none)."""
    record = _native.PICTUREINFO(nSize=_native.PICTUREINFO_SIZE)
    result, cause = _native.call(
        "LMR_GetFileInformation", os.fsencode(path), ctypes.byref(record)
    )
    if result != 1:
        raise error_for(result, cause)
    return PictureInfo._from_record(record)


def rotate(
    path: StrPath,
    angle: Union[int, str],
    out: Optional[StrPath] = None,
    trim: bool = False,
    preserve: bool = False,
    progress: Progress = None,
) -> Path:
    """Turns a JPEG picture losslessly, with its thumbnail and its picture
    information, and returns the file written.

    ``angle`` is clockwise, as in jpegtran and Pillow's ``transpose``
    names: 90 turns a picture a quarter to the right, 270 (or -90) to the
    left, 180 upside down; ``"auto"`` sets it upright by its EXIF
    orientation. Without ``out`` the picture is turned in place; the file is
    replaced only by a complete picture. ``trim`` drops the partial block
    column and row that would move to an edge, so that every pixel kept is
    exactly the source's; ``preserve`` keeps the file's times.

    (``LMR_RotateFile`` itself counts its degrees counter-clockwise.)"""
    options = (_ROTATE_TRIM if trim else 0) | (_ROTATE_PRESERVE if preserve else 0)
    if angle == "auto":
        degrees = 0
        options |= _ROTATE_UPRIGHT
    elif isinstance(angle, int) and not isinstance(angle, bool) and angle % 90 == 0:
        degrees = (360 - angle % 360) % 360
    else:
        raise ValueError(f"angle {angle!r}: give 90, 180, 270 (clockwise), -90 or 'auto'")
    source = os.fsencode(path)
    target = os.fsencode(out) if out is not None else None
    if _native.has("lmr_rotate_file"):
        _with_progress("lmr_rotate_file", progress, source, target, degrees, options)
    elif options:
        raise NotImplementedError("this library turns pictures without options only")
    else:
        _with_progress("LMR_RotateFile", progress, source, target, degrees)
    return Path(out if out is not None else path)


def convert(path: StrPath, out: StrPath, progress: Progress = None) -> Path:
    """Converts a JPEG picture file into a 24-bit Windows bitmap file."""
    _with_progress("LMR_Convert_File", progress, os.fsencode(path), os.fsencode(out))
    return Path(out)


def to_bmp(data: bytes, progress: Optional[Callable[[int], object]] = None) -> bytes:
    """The bytes of a JPEG picture as the bytes of a 24-bit Windows bitmap."""
    source = _native.block_from_bytes(bytes(data))
    target = ctypes.c_void_p()
    try:
        reporter = _native.ProgressCall(progress)
        with reporter:
            result, cause = _native.call(
                "LMR_Convert_Memory", source, ctypes.byref(target), reporter.pointer
            )
        reporter.raise_pending()
        if result != 1:
            raise error_for(result, cause, ConvertFailed)
    finally:
        _native.free_block(source)
    assert target.value is not None
    try:
        head = _native.bytes_from_block(target.value, 6)
        # The block may be larger than the bitmap: its header says how large.
        size = struct.unpack_from("<I", head, 2)[0]
        return _native.bytes_from_block(target.value, size)
    finally:
        _native.free_block(target.value)


def _image_from_bmp(bmp: bytes) -> "Image.Image":
    try:
        from PIL import Image
    except ImportError:
        raise ImportError(
            "pictures as images need Pillow (Debian: python3-pil; pip: pillow)"
        ) from None
    image = Image.open(io.BytesIO(bmp))
    image.load()
    return image


def open_image(path: StrPath) -> "Image.Image":
    """A JPEG picture file as a Pillow image, decoded by the library (the
    pixels of convert()). Needs Pillow; ``numpy.asarray(image)`` gives an
    array."""
    return _image_from_bmp(to_bmp(Path(path).read_bytes()))
