"""What the Python tests are given: the built programs and data (named by
CTest in the environment), and a camera on a pseudo-terminal."""

from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path
from typing import Iterator, List

import pytest

import lumora


def need(name: str) -> str:
    value = os.environ.get(name)
    if not value:
        raise RuntimeError(f"{name} is not set: run these tests through ctest")
    return value


CAMSIM = need("LMR_CAMSIM")
LMR = need("LMR_CLI")
TESTDATA = Path(need("LMR_TESTDATA"))
SOURCE = Path(need("LMR_SOURCE_DIR"))


class CamsimProcess:
    """lmr-camsim serving a camera on a pseudo-terminal; ``path`` is its
    terminal, which the library opens as its port."""

    def __init__(self, *options: str) -> None:
        self.process = subprocess.Popen(
            [CAMSIM, *options], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True
        )
        assert self.process.stdout is not None
        self.path = self.process.stdout.readline().strip()
        if not self.path:
            self.process.kill()
            raise RuntimeError(f"lmr-camsim {' '.join(options)} did not start")

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        if self.process.stdout is not None:
            self.process.stdout.close()


@pytest.fixture
def camsim_options() -> List[str]:
    """Options for the camsim fixture (a test module may override it)."""
    return []


@pytest.fixture
def camsim(camsim_options: List[str]) -> Iterator[CamsimProcess]:
    sim = CamsimProcess(*camsim_options)
    yield sim
    sim.stop()


@pytest.fixture
def camera(camsim: CamsimProcess) -> Iterator[lumora.Camera]:
    with lumora.Camera(camsim.path, speed=230400) as cam:
        yield cam


@pytest.fixture(scope="session")
def camera_picture(tmp_path_factory: pytest.TempPathFactory) -> Path:
    """A picture as the camera stores it (with its picture information)."""
    sim = CamsimProcess("--samples", "1")
    try:
        path = tmp_path_factory.mktemp("camera") / "pict0001.jpg"
        with lumora.Camera(sim.path, speed=230400) as cam:
            cam.pictures[0].save(path)
        return path
    finally:
        sim.stop()


def run(*command: str, **kwargs: object) -> subprocess.CompletedProcess[bytes]:
    """A program run to its end; its failure fails the test."""
    return subprocess.run(command, check=True, capture_output=True, **kwargs)  # type: ignore


def tool(name: str) -> str:
    path = shutil.which(name)
    if path is None:
        raise RuntimeError(f"{name} is not installed (scripts/deps installs it)")
    return path
