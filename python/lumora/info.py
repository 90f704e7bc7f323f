"""What the library reports, as typed values: picture information, the
connection and the camera's class."""

from __future__ import annotations

import datetime
import enum
from dataclasses import dataclass
from fractions import Fraction
from typing import Optional, Tuple

from . import _native

__all__ = ["Rotation", "CameraClass", "PictureInfo", "Connection", "CameraInfo"]


class Rotation(enum.IntEnum):
    """How far a picture was turned on the computer, counter-clockwise, as its
    picture information records it (the camera turns it back on upload)."""

    NONE = 0
    CCW_90 = 90
    HALF = 180
    CCW_270 = 270


class CameraClass(enum.IntEnum):
    """The camera's class, from its type: it decides how pictures are erased
    and which settings exist."""

    QA9 = 0  # erases only the last picture, or all at once
    QA27 = 1  # erases one picture or all at once
    QA48 = 2  # erases pictures one by one
    QA64 = 3  # erases pictures one by one
    QA70 = 4  # erases pictures one by one; has setting71 (also an upload file type)
    OTHER = 255  # QA57 or a type not known here, checked by its maker name
    QA31 = 550  # erases pictures one by one, checked by its maker name


def _text(raw: bytes) -> str:
    return raw.split(b"\0", 1)[0].decode("latin-1")


_EPOCH = datetime.datetime(1970, 1, 1)


@dataclass(frozen=True)
class PictureInfo:
    """The picture information a camera writes into every picture, read from
    a picture in the camera or from a file."""

    time: Optional[datetime.datetime]
    """When the picture was taken, by the camera's clock (no time zone);
    None when the camera recorded no time."""
    shutter: int
    """The exposure time's denominator as the camera records it (125 is 1/125 s)."""
    flash: int
    macro: int
    protected: bool
    color_mode: int
    id: str
    width: int
    height: int
    dpi: Tuple[int, int]
    thumbnail_size: Tuple[int, int]
    rotation: int
    """How far the picture was turned on the computer: a Rotation member for
    0, 90, 180 and 270 (the camera's own values), else the number recorded."""

    @property
    def size(self) -> Tuple[int, int]:
        """(width, height) in pixels."""
        return (self.width, self.height)

    @property
    def exposure(self) -> Optional[Fraction]:
        """The exposure time in seconds (Fraction(1, 125)), None when unknown."""
        return Fraction(1, self.shutter) if self.shutter > 0 else None

    @classmethod
    def _from_record(cls, r: _native.PICTUREINFO) -> "PictureInfo":
        seconds = r.lTimeDate & 0xFFFFFFFF
        rotation: int = r.nRotation
        if rotation in Rotation._value2member_map_:
            rotation = Rotation(rotation)
        return cls(
            time=_EPOCH + datetime.timedelta(seconds=seconds) if seconds else None,
            shutter=r.lShutter,
            flash=r.nFlash,
            macro=r.nMacro,
            protected=r.nProtect != 0,
            color_mode=r.nColorMode,
            id=_text(bytes(r.szID)),
            width=r.lWidth,
            height=r.lHeight,
            dpi=(r.nXDpi, r.nYDpi),
            thumbnail_size=(r.nThumbWidth, r.nThumbHeight),
            rotation=rotation,
        )


@dataclass(frozen=True)
class Connection:
    """The open connection: the port (1 for COM1 ... 9 for COM9), the name it
    was opened by, and the line speed in baud."""

    port: int
    name: str
    speed: int


@dataclass(frozen=True)
class CameraInfo:
    """What the camera is and holds."""

    camera_class: CameraClass
    pictures_taken: int
    pictures_remaining: int
