"""Lumora for Python: the camera on a serial port and the picture tools of
the Lumora library, through its shared library.

    import lumora
    with lumora.Camera() as camera:
        for picture in camera.pictures:
            picture.save(f"picture-{picture.number}.jpg")

Every failure is a LumoraError (with its kinds, such as NotConnected or
TransferFailed) that carries the library's return code and cause.

Threads: the library takes one call at a time. This package holds one lock
around every library call, so calls from several threads never overlap
inside the library; a thread waits while another's call runs (a download
takes as long as the line needs)."""

from __future__ import annotations

import ctypes

from . import _native
from ._native import LibraryError, library_path
from .camera import SPEEDS, Camera, Picture, Pictures, Settings, SettingSpec
from .errors import (
    BadPicture,
    CameraNotFound,
    CommandFailed,
    ConvertFailed,
    FileError,
    LumoraError,
    NoPictureInfo,
    NoResponse,
    NoRoom,
    NotConnected,
    RotateRefused,
    SettingFailed,
    TransferFailed,
    code_name,
)
from .files import convert, file_info, open_image, rotate, to_bmp
from .info import CameraClass, CameraInfo, Connection, PictureInfo, Rotation

__version__ = "1.20.0"

__all__ = [
    "version",
    "library_path",
    "LibraryError",
    "Camera",
    "Picture",
    "Pictures",
    "Settings",
    "SettingSpec",
    "SPEEDS",
    "Connection",
    "CameraInfo",
    "CameraClass",
    "PictureInfo",
    "Rotation",
    "file_info",
    "rotate",
    "convert",
    "to_bmp",
    "open_image",
    "code_name",
    "LumoraError",
    "NotConnected",
    "CameraNotFound",
    "NoResponse",
    "BadPicture",
    "CommandFailed",
    "SettingFailed",
    "TransferFailed",
    "NoRoom",
    "FileError",
    "NoPictureInfo",
    "ConvertFailed",
    "RotateRefused",
]


def version() -> str:
    """The library's interface version, "1.20"."""
    major, minor = ctypes.c_int16(), ctypes.c_int16()
    _native.call("LMR_GetAPIVersion", ctypes.byref(major), ctypes.byref(minor))
    return f"{major.value}.{minor.value:02d}"
