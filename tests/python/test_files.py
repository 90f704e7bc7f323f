"""Picture files through lumora: information, turns (against jpegtran and
lmr), bitmaps (against djpeg) and Pillow images."""

from __future__ import annotations

import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path
from typing import List

import pytest
from conftest import LMR, SOURCE, TESTDATA, run, tool

import lumora

ALIGNED = SOURCE / "tests/data/night-192x144.jpg"  # whole MCUs: every turn is exact
PARTIAL = TESTDATA / "testorig.jpg"  # 227 x 149: partial MCUs at two edges
TWELVE_BIT = TESTDATA / "testorig12.jpg"  # not turned


def pixels(path: Path) -> bytes:
    return run(tool("djpeg"), "-ppm", str(path)).stdout


def jpegtran(source: Path, angle: int, trim: bool, out: Path) -> Path:
    options = ["-trim"] if trim else []
    run(tool("jpegtran"), "-rotate", str(angle), *options, "-outfile", str(out), str(source))
    return out


@pytest.mark.parametrize("source, trim", [(ALIGNED, False), (PARTIAL, True)])
@pytest.mark.parametrize("angle", [90, 180, 270])
def test_rotate_turns_clockwise_as_jpegtran(source: Path, trim: bool, angle: int,
                                           tmp_path: Path) -> None:
    ours = lumora.rotate(source, angle, out=tmp_path / "ours.jpg", trim=trim)
    assert ours == tmp_path / "ours.jpg"
    theirs = jpegtran(source, angle, trim, tmp_path / "theirs.jpg")
    assert pixels(ours) == pixels(theirs)


def test_rotate_in_place_by_minus_90_and_back(tmp_path: Path) -> None:
    picture = tmp_path / "p.jpg"
    shutil.copy(ALIGNED, picture)
    assert lumora.rotate(str(picture), -90) == picture
    assert pixels(picture) == pixels(jpegtran(ALIGNED, 270, False, tmp_path / "left.jpg"))
    lumora.rotate(picture, 90)
    assert pixels(picture) == pixels(ALIGNED)
    assert sorted(os.listdir(tmp_path)) == ["left.jpg", "p.jpg"]


def test_rotate_writes_what_lmr_rotate_writes(tmp_path: Path) -> None:
    ours = lumora.rotate(ALIGNED, 90, out=tmp_path / "ours.jpg").read_bytes()
    # lmr names the same turn 90 or 270, by its convention: one of them.
    same = []
    for turn in ("90", "270"):
        run(LMR, "rotate", turn, str(ALIGNED), "-o", str(tmp_path / f"lmr{turn}.jpg"))
        same.append((tmp_path / f"lmr{turn}.jpg").read_bytes() == ours)
    assert sorted(same) == [False, True]


def with_orientation(source: Path, orientation: int, out: Path) -> Path:
    """The picture with an EXIF block that holds only its orientation."""
    ifd = struct.pack("<HHHIHHI", 1, 0x0112, 3, 1, orientation, 0, 0)
    exif = b"Exif\0\0" + b"II*\0" + struct.pack("<I", 8) + ifd
    data = source.read_bytes()
    out.write_bytes(data[:2] + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + data[2:])
    return out


def test_rotate_auto_sets_a_picture_upright_by_its_orientation(tmp_path: Path) -> None:
    # Orientation 6: shown turned a quarter to the right.
    turned = with_orientation(ALIGNED, 6, tmp_path / "six.jpg")
    lumora.rotate(turned, "auto")
    assert pixels(turned) == pixels(jpegtran(ALIGNED, 90, False, tmp_path / "right.jpg"))
    upright = tmp_path / "p.jpg"
    shutil.copy(ALIGNED, upright)
    lumora.rotate(upright, "auto")  # no orientation: stands upright already
    assert upright.read_bytes() == ALIGNED.read_bytes()


def test_rotate_preserve_and_progress(tmp_path: Path) -> None:
    picture = tmp_path / "p.jpg"
    shutil.copy(ALIGNED, picture)
    os.utime(picture, (1_000_000_000, 1_000_000_000))
    reports: List[int] = []
    lumora.rotate(picture, 180, preserve=True, progress=reports.append)
    assert picture.stat().st_mtime == 1_000_000_000
    assert reports[-1] == 100 and reports == sorted(reports)


def test_rotate_refusals(tmp_path: Path) -> None:
    for angle in (45, "cw", True):
        with pytest.raises(ValueError):
            lumora.rotate(ALIGNED, angle, out=tmp_path / "x.jpg")  # type: ignore[arg-type]
    with pytest.raises(lumora.RotateRefused) as twelve:
        lumora.rotate(TWELVE_BIT, 90, out=tmp_path / "x.jpg")
    assert twelve.value.code == -107 and "12-bit" in twelve.value.cause
    with pytest.raises(lumora.FileError) as missing:
        lumora.rotate(tmp_path / "missing.jpg", 90)
    assert missing.value.code == -101
    with pytest.raises(lumora.RotateRefused) as target:
        lumora.rotate(ALIGNED, 90, out=tmp_path / "no-such-folder" / "x.jpg")
    assert target.value.code == -102
    picture = tmp_path / "p.jpg"
    shutil.copy(ALIGNED, picture)

    class Stop(Exception):
        pass

    def stop(percent: int) -> None:
        if percent > 20:
            raise Stop

    with pytest.raises(Stop):
        lumora.rotate(picture, 90, progress=stop)
    assert picture.read_bytes() == ALIGNED.read_bytes()
    assert sorted(os.listdir(tmp_path)) == ["p.jpg"]


def test_file_info_of_a_camera_picture_and_after_a_turn(camera_picture: Path,
                                                         tmp_path: Path) -> None:
    info = lumora.file_info(camera_picture)
    assert info.size == (640, 480) and info.rotation is lumora.Rotation.NONE
    turned = lumora.file_info(lumora.rotate(camera_picture, 90, out=tmp_path / "t.jpg"))
    # The picture information counts turns counter-clockwise.
    assert turned.size == (480, 640) and turned.rotation is lumora.Rotation.CCW_270
    for path in (PARTIAL, tmp_path / "missing.jpg"):
        with pytest.raises(lumora.NoPictureInfo) as none:
            lumora.file_info(path)
        assert none.value.code == -106 and isinstance(none.value, lumora.FileError)


def test_convert_and_to_bmp_give_djpeg_s_bitmap(tmp_path: Path) -> None:
    reports: List[int] = []
    bmp = lumora.convert(PARTIAL, tmp_path / "a.bmp", progress=reports.append).read_bytes()
    theirs = run(tool("djpeg"), "-bmp", str(PARTIAL)).stdout
    # The same rows of pixels behind a 54-byte header (djpeg leaves the
    # optional image size out of its header).
    assert len(bmp) == len(theirs) and bmp[:2] == b"BM" and bmp[54:] == theirs[54:]
    assert reports[0] == 0 and reports[-1] == 100
    assert lumora.to_bmp(PARTIAL.read_bytes()) == bmp
    with pytest.raises(lumora.ConvertFailed) as not_jpeg:
        lumora.to_bmp(b"not a picture" * 20)
    assert not_jpeg.value.code == -303
    class Stop(Exception):
        pass

    def stop(percent: int) -> None:
        if percent > 30:
            raise Stop

    with pytest.raises(Stop):
        lumora.convert(PARTIAL, tmp_path / "stopped.bmp", progress=stop)
    with pytest.raises(Stop):
        lumora.to_bmp(PARTIAL.read_bytes(), progress=stop)
    assert not (tmp_path / "stopped.bmp").exists()
    with pytest.raises(lumora.ConvertFailed) as missing:
        lumora.convert(tmp_path / "missing.jpg", tmp_path / "b.bmp")
    assert missing.value.code == -35 and "missing.jpg" in missing.value.cause


def test_pillow_images_and_numpy_arrays_through_pillow(camera: lumora.Camera) -> None:
    from PIL import Image

    image = lumora.open_image(PARTIAL)
    assert image.size == (227, 149) and image.mode == "RGB"
    with Image.open(PARTIAL) as pillow:
        # The same decoder underneath: the same pixels.
        assert image.tobytes() == pillow.convert("RGB").tobytes()
    picture = camera.pictures[0]
    assert picture.image().size == picture.info.size


def test_version_and_library(tmp_path: Path) -> None:
    assert lumora.version() == "1.20"
    assert Path(lumora.library_path()).name.startswith("liblumora.so")
    assert lumora.code_name(-12) == "LMR_ERR_NOT_OPEN" and lumora.code_name(1) == "LMR_OK"
    # A library that is not there is said so, at the first call.
    missing = str(tmp_path / "liblumora.so.1")
    probe = subprocess.run(
        [sys.executable, "-c", "import lumora\ntry:\n lumora.version()\n"
         "except lumora.LibraryError as e:\n print(e)"],
        capture_output=True, text=True, env=dict(os.environ, LUMORA_LIBRARY=missing))
    assert probe.returncode == 0 and f"LUMORA_LIBRARY={missing} cannot be loaded" in probe.stdout
