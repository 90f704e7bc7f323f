"""Failures of the library as exceptions: every return code has its name, its
meaning and a kind (a subclass of LumoraError) that a script can catch."""

from __future__ import annotations

from typing import Dict, Optional, Tuple, Type

__all__ = [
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
    "error_for",
    "code_name",
]


class LumoraError(Exception):
    """A library call failed.

    ``code`` is the library's return code (negative), ``name`` its symbolic
    name (``"LMR_ERR_BAD_PICTURE"``) and ``cause`` why, in the library's
    words (``"no such picture: the camera holds 3 picture(s)"``), or the
    code's meaning when the library says nothing more."""

    def __init__(self, code: int, name: str, cause: str) -> None:
        super().__init__(code, name, cause)
        self.code = code
        self.name = name
        self.cause = cause

    def __str__(self) -> str:
        return f"{self.cause} ({self.name}, {self.code})"


class NotConnected(LumoraError):
    """No connection is open (the camera was closed, or a reconnection failed)."""


class CameraNotFound(LumoraError):
    """No camera answered on the port(s) tried, or a connection is already open."""


class NoResponse(LumoraError):
    """The camera stopped answering and reconnecting did not help, or it stayed busy."""


class BadPicture(LumoraError):
    """No picture of that number, or its information cannot be read."""


class CommandFailed(LumoraError):
    """The camera refused a command: take, erase, protect, LCD mode, a count."""


class SettingFailed(LumoraError):
    """A setting could not be read or written."""


class TransferFailed(LumoraError):
    """A download or upload failed (or was stopped)."""


class NoRoom(TransferFailed):
    """The camera has no room for another picture."""


class FileError(LumoraError):
    """A file cannot be opened, read or written."""


class NoPictureInfo(FileError):
    """The file holds no picture information the library can read."""


class ConvertFailed(LumoraError):
    """A JPEG picture could not be converted to a bitmap."""


class RotateRefused(LumoraError):
    """A picture could not be turned: the target cannot be written, the picture
    is of a kind the engine does not turn, or the turn was stopped."""


# code: (name, meaning, kind)
_CODES: Dict[int, Tuple[str, str, Type[LumoraError]]] = {
    -1: ("LMR_ERR_COUNT_UNREADABLE", "the camera did not deliver the picture count", CommandFailed),
    -10: ("LMR_ERR_NO_RESPONSE", "the camera does not answer", NoResponse),
    -11: ("LMR_ERR_BAD_PICTURE", "no such picture", BadPicture),
    -12: ("LMR_ERR_NOT_OPEN", "no connection is open", NotConnected),
    -13: ("LMR_ERR_OPEN_FAILED", "no camera could be reached", CameraNotFound),
    -15: ("LMR_ERR_TAKE_FAILED", "the camera did not take a picture", CommandFailed),
    -16: ("LMR_ERR_ERASE_FAILED", "the camera did not erase", CommandFailed),
    -17: ("LMR_ERR_GET_SETTING2", "reading setting2 failed", SettingFailed),
    -18: ("LMR_ERR_SET_SETTING2", "writing setting2 failed", SettingFailed),
    -19: ("LMR_ERR_GET_SETTING22", "reading setting22 failed", SettingFailed),
    -20: ("LMR_ERR_SET_SETTING22", "writing setting22 failed", SettingFailed),
    -22: ("LMR_ERR_SET_SETTING1", "setting1 was refused or not written", SettingFailed),
    -24: ("LMR_ERR_SET_SETTING33", "writing setting33 failed", SettingFailed),
    -26: ("LMR_ERR_SET_SETTING3", "setting3 was refused or not written", SettingFailed),
    -28: ("LMR_ERR_SET_SETTING7", "writing setting7 failed", SettingFailed),
    -30: ("LMR_ERR_SET_SETTING6", "setting6 was refused or not written", SettingFailed),
    -31: ("LMR_ERR_GET_SETTING26", "reading setting26 failed", SettingFailed),
    -32: ("LMR_ERR_GET_CAMERA_TYPE", "reading the camera type failed", SettingFailed),
    -33: ("LMR_ERR_DOWNLOAD_FAILED", "the download failed", TransferFailed),
    -35: ("LMR_ERR_CONVERT_FAILED", "the conversion failed", ConvertFailed),
    -36: ("LMR_ERR_UPLOAD_FAILED", "the upload failed", TransferFailed),
    -38: ("LMR_ERR_LCD_MODE", "the LCD mode was not set", CommandFailed),
    -39: ("LMR_ERR_GET_SETTING71", "reading setting71 failed", SettingFailed),
    -40: ("LMR_ERR_SET_SETTING71", "setting71 was refused or not written", SettingFailed),
    -101: ("LMR_ERR_FILE_OPEN", "the file cannot be opened", FileError),
    -102: ("LMR_ERR_ROTATE_TARGET", "the turned picture cannot be written", RotateRefused),
    -106: ("LMR_ERR_FILE_INFO", "the file holds no readable picture information", NoPictureInfo),
    -107: ("LMR_ERR_ROTATE_FAILED", "the picture cannot be turned", RotateRefused),
    -200: ("LMR_ERR_NULL_ARGUMENT", "a required argument is missing", LumoraError),
    -201: ("LMR_ERR_NO_ROOM", "the camera has no room for another picture", NoRoom),
    -202: ("LMR_ERR_ALLOC", "out of memory", LumoraError),
    -203: ("LMR_ERR_LOCK", "a memory block cannot be locked", LumoraError),
    -300: ("LMR_ERR_PROTECT_FAILED", "the camera refused to protect the picture", CommandFailed),
    -301: ("LMR_ERR_BAD_STRUCT", "a record has the wrong size", LumoraError),
    -302: ("LMR_ERR_PICTURE_INFO", "the picture information cannot be read", BadPicture),
    -303: ("LMR_ERR_COUNT_FAILED", "the picture count cannot be read", CommandFailed),
}


def code_name(code: int) -> str:
    """The symbolic name of a return code ("LMR_OK", "LMR_ERR_NOT_OPEN", ...)."""
    if code == 1:
        return "LMR_OK"
    return _CODES.get(code, ("LMR_UNKNOWN", "", LumoraError))[0]


def error_for(
    code: int, cause: str = "", kind: Optional[Type[LumoraError]] = None
) -> LumoraError:
    """The exception for a failed call's return code. ``kind`` overrides the
    code's own kind where one code means different things to different calls
    (LMR_ERR_COUNT_FAILED from a conversion is a picture that is no JPEG)."""
    name, meaning, own = _CODES.get(code, ("LMR_UNKNOWN", f"failure {code}", LumoraError))
    return (kind or own)(code, name, cause or meaning)
