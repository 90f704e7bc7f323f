"""The camera through lumora, against lmr-camsim on a pseudo-terminal."""

from __future__ import annotations

import dataclasses
import datetime
import os
import signal
import threading
from pathlib import Path
from typing import List

import pytest
from conftest import LMR, CamsimProcess, run

import lumora


def test_opens_by_path_com_name_and_number_at_the_speed_asked(camsim: CamsimProcess) -> None:
    with lumora.Camera(camsim.path) as camera:
        assert camera.is_open
        assert camera.connection == lumora.Connection(
            port=camera.connection.port, name=camsim.path, speed=230400
        )
    assert not camera.is_open
    with lumora.Camera(Path(camsim.path), speed=19200) as camera:
        assert camera.connection.speed == 19200
    os.environ["LMR_COM4"] = camsim.path
    try:
        for port in ("COM4", "com4", 4):
            with lumora.Camera(port, speed=57600) as camera:
                assert camera.connection == lumora.Connection(4, "COM4", 57600)
    finally:
        del os.environ["LMR_COM4"]


@pytest.mark.parametrize(
    "port, speed, error",
    [(0, None, ValueError), ("COM10", None, ValueError), ("", None, ValueError),
     (1.5, None, TypeError), ("COM1", 14400, ValueError)],
)
def test_refuses_ports_and_speeds_that_name_nothing(port: object, speed: object,
                                                    error: type) -> None:
    with pytest.raises(error):
        lumora.Camera(port, speed)  # type: ignore[arg-type]


def test_a_port_without_a_camera_and_a_second_connection_are_camera_not_found(
    camera: lumora.Camera, tmp_path: Path
) -> None:
    with pytest.raises(lumora.CameraNotFound) as second:
        lumora.Camera(camera.connection.name)
    assert second.value.code == -13 and "already open" in second.value.cause
    camera.close()
    with pytest.raises(lumora.CameraNotFound) as missing:
        lumora.Camera(str(tmp_path / "no-such-port"))
    assert missing.value.name == "LMR_ERR_OPEN_FAILED"
    assert str(missing.value).endswith("(LMR_ERR_OPEN_FAILED, -13)")


def test_calls_after_close_are_not_connected_and_reopen_works(camera: lumora.Camera) -> None:
    camera.close()
    for action in (lambda: len(camera.pictures), lambda: camera.info,
                   lambda: camera.settings["setting3"], lambda: camera.take()):
        with pytest.raises(lumora.NotConnected) as e:
            action()
        assert e.value.code == -12
    camera.open()
    assert len(camera.pictures) == 3


def test_info_and_pictures_as_a_sequence(camera: lumora.Camera) -> None:
    info = camera.info
    assert info == lumora.CameraInfo(lumora.CameraClass.QA64, 3, 37)
    pictures = camera.pictures
    assert len(pictures) == 3 and pictures.remaining == 37
    assert [p.number for p in pictures] == [1, 2, 3]
    assert pictures[-1].number == 3 and [p.number for p in pictures[1:]] == [2, 3]
    with pytest.raises(IndexError):
        pictures[3]
    with pytest.raises(lumora.BadPicture) as e:
        camera.picture(4).info
    assert e.value.code == -11 and e.value.cause


def test_picture_info_is_a_frozen_record_with_real_types(camera: lumora.Camera) -> None:
    info = camera.pictures[0].info
    assert info.size == (640, 480) and info.thumbnail_size == (80, 60)
    assert isinstance(info.time, datetime.datetime) and info.time.year >= 2000
    assert info.rotation is lumora.Rotation.NONE and info.protected is False
    assert info.id.startswith("SAMPLE")
    with pytest.raises(dataclasses.FrozenInstanceError):
        info.width = 1  # type: ignore[misc]


def test_download_save_and_lmr_give_the_same_bytes(camera: lumora.Camera, camsim: CamsimProcess,
                                                   tmp_path: Path) -> None:
    picture = camera.pictures[1]
    reports: List[int] = []
    data = picture.download(progress=reports.append)
    assert data[:2] == b"\xff\xd8" and len(data) > 10000
    assert reports == sorted(reports) and reports[-1] == 100
    saved = picture.save(tmp_path, verify=True)
    assert saved == tmp_path / "pict0002.jpg" and saved.read_bytes() == data
    thumbnail = picture.thumbnail()
    assert thumbnail[:2] == b"\xff\xd8" and len(thumbnail) < len(data)
    camera.close()
    run(LMR, "camera", "get", "-p", camsim.path, "2", "-o", str(tmp_path / "lmr.jpg"))
    assert (tmp_path / "lmr.jpg").read_bytes() == data


def test_take_protect_erase(camera: lumora.Camera) -> None:
    taken = camera.take()
    assert taken.number == 4 and len(camera.pictures) == 4
    camera.protect(4)
    assert camera.picture(4).info.protected
    with pytest.raises(lumora.CommandFailed) as refused:
        camera.erase(4)
    assert refused.value.code == -16
    camera.protect(4, on=False)
    camera.erase(4)
    camera.protect(1)
    camera.erase_all()
    assert len(camera.pictures) == 1 and camera.pictures[0].info.protected
    with pytest.raises(lumora.BadPicture):
        camera.erase(7)
    held = camera.take(hold=True)
    assert held.number == 0 and held.download()[:2] == b"\xff\xd8"
    with pytest.raises(lumora.BadPicture):
        held.download()  # held for one download only
    camera.set_lcd_mode(1)
    with pytest.raises(ValueError):
        camera.set_lcd_mode(2)


def test_settings_read_check_and_write(camera: lumora.Camera) -> None:
    settings = camera.settings
    every = settings.read()
    assert set(every) == set(settings) and every["setting26"] == settings["setting26"]
    settings["setting3"] = 500
    settings.update(setting22="Holiday", setting7=3)
    written = (settings["setting3"], settings["setting22"], settings["setting7"])
    assert written == (500, "Holiday", 3)
    assert settings.allowed("setting1") == "1, 3, 4"
    for name, value, error in [
        ("setting3", 50, ValueError), ("setting3", "500", TypeError), ("setting16", 1, ValueError),
        ("setting22", "x" * 33, ValueError), ("setting22", "€", ValueError),
        ("setting1", 2, ValueError), ("setting71", 60, ValueError), ("setting6", -1, ValueError),
    ]:
        with pytest.raises(error):
            settings[name] = value
    with pytest.raises(KeyError):
        settings["setting99"]
    assert settings["setting3"] == 500  # nothing was sent for a refused value
    # The camera's own rule: setting6 2 is refused while setting1 shows 1.
    settings["setting1"] = 1
    with pytest.raises(lumora.SettingFailed) as refused:
        settings["setting6"] = 2
    assert refused.value.code == -30


def test_upload_a_file_and_bytes_round_trip(camera: lumora.Camera, tmp_path: Path) -> None:
    first = camera.pictures[0].save(tmp_path / "one.jpg")
    assert camera.upload(first).number == 4
    assert camera.pictures[3].download() == first.read_bytes()
    reports: List[int] = []
    assert camera.upload(first.read_bytes(), progress=reports.append).number == 5
    assert reports[-1] == 100
    assert camera.pictures[4].download() == first.read_bytes()


def test_uploads_the_camera_refuses(camera: lumora.Camera, tmp_path: Path) -> None:
    from conftest import TESTDATA

    with pytest.raises(lumora.TransferFailed) as foreign:
        camera.upload(TESTDATA / "testorig.jpg")
    assert foreign.value.code == -36
    with pytest.raises(lumora.FileError) as missing:
        camera.upload(tmp_path / "missing.jpg")
    assert missing.value.code == -101
    assert len(camera.pictures) == 3


@pytest.mark.parametrize("camsim_options", [["--capacity", "3"]])
def test_a_full_camera_is_no_room(camera: lumora.Camera) -> None:
    picture = camera.pictures[0].download()
    with pytest.raises(lumora.NoRoom) as full:
        camera.upload(picture)
    assert full.value.code == -201 and isinstance(full.value, lumora.TransferFailed)


def test_a_camera_that_went_away_is_no_response(camera: lumora.Camera,
                                                camsim: CamsimProcess) -> None:
    camsim.stop()
    with pytest.raises(lumora.NoResponse) as gone:
        len(camera.pictures)
    # The terminal closed under the library: the port's device is gone.
    assert gone.value.code == -10 and "the camera's port went away" in gone.value.cause
    with pytest.raises(lumora.NotConnected):
        camera.info


class Stop(Exception):
    pass


def stop_at(n: int, error: BaseException) -> object:
    seen: List[int] = []

    def progress(percent: int) -> None:
        seen.append(percent)
        if len(seen) == n:
            raise error

    return progress


def test_a_progress_callback_that_raises_stops_the_download(camera: lumora.Camera,
                                                           tmp_path: Path) -> None:
    picture = camera.pictures[0]
    with pytest.raises(Stop):
        picture.download(progress=stop_at(2, Stop()))  # type: ignore[arg-type]
    with pytest.raises(Stop):
        picture.save(tmp_path / "a.jpg", progress=stop_at(2, Stop()))  # type: ignore[arg-type]
    assert not (tmp_path / "a.jpg").exists() and os.listdir(tmp_path) == []
    # The camera goes on as before.
    assert picture.download() == picture.download()
    assert len(camera.pictures) == 3


def interrupt_at(n: int, seen: List[int]) -> object:
    def progress(percent: int) -> None:
        seen.append(percent)
        if len(seen) == n:
            signal.raise_signal(signal.SIGINT)

    return progress


def test_ctrl_c_during_a_transfer_leaves_the_camera_usable(camera: lumora.Camera) -> None:
    picture = camera.pictures[2]
    seen: List[int] = []
    with pytest.raises(KeyboardInterrupt):
        picture.download(progress=interrupt_at(2, seen))  # type: ignore[arg-type]
    assert seen[-1] < 100
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    data = picture.download()
    assert data[:2] == b"\xff\xd8"
    seen = []
    with pytest.raises(KeyboardInterrupt):
        camera.upload(data, progress=interrupt_at(2, seen))  # type: ignore[arg-type]
    assert seen[-1] < 100
    assert len(camera.pictures) == 3 and camera.pictures[2].download() == data


def test_a_callback_may_not_call_the_library(camera: lumora.Camera) -> None:
    with pytest.raises(RuntimeError, match="one call at a time"):
        camera.pictures[0].download(progress=lambda percent: camera.info)


def test_threads_never_overlap_inside_the_library(camera: lumora.Camera) -> None:
    expected = [p.download() for p in camera.pictures]
    got: dict[str, bytes] = {}
    reports: List[tuple[str, int]] = []

    def fetch(n: int) -> None:
        me = threading.current_thread().name
        got[me] = camera.picture(n).download(progress=lambda p: reports.append((me, p)))

    numbers = (1, 2, 3, 1, 2, 3)
    threads = [threading.Thread(target=fetch, args=(n,), name=f"t{i}")
               for i, n in enumerate(numbers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert [got[f"t{i}"] for i in range(6)] == [expected[n - 1] for n in numbers]
    # One download after the other: each thread's reports form one run to 100.
    runs = [reports[0]]
    for report in reports[1:]:
        if report[0] != runs[-1][0]:
            runs.append(report)
        runs[-1] = report
    assert len(runs) == 6 and all(percent == 100 for _, percent in runs)
