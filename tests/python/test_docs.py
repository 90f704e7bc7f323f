"""The examples of docs/python.md, run as they stand: in a folder holding a
camera picture, with a camera on COM1."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Dict, Iterator, List

import pytest
from conftest import SOURCE, CamsimProcess

GUIDE = SOURCE / "docs/python.md"


def python_blocks() -> List[str]:
    return re.findall(r"^```python\n(.*?)^```$", GUIDE.read_text(), re.S | re.M)


@pytest.fixture
def on_com1(camsim: CamsimProcess, camera_picture: Path, tmp_path: Path) -> Iterator[Path]:
    shutil.copy(camera_picture, tmp_path / "picture.jpg")
    old = os.getcwd()
    os.environ["LMR_COM1"] = camsim.path
    os.chdir(tmp_path)
    try:
        yield tmp_path
    finally:
        os.chdir(old)
        del os.environ["LMR_COM1"]


def test_every_example_runs(on_com1: Path, capsys: pytest.CaptureFixture[str]) -> None:
    blocks = python_blocks()
    assert len(blocks) >= 7
    namespace: Dict[str, object] = {"__name__": "__guide__"}
    for block in blocks[:-1]:
        exec(compile(block, str(GUIDE), "exec"), namespace)
    printed = capsys.readouterr().out
    assert "(640, 480)" in printed and "-106 LMR_ERR_FILE_INFO" in printed
    assert (on_com1 / "first.jpg").exists() and not (on_com1 / "half.jpg").exists()


def test_the_ten_line_script_downloads_every_picture(on_com1: Path) -> None:
    script = python_blocks()[-1]
    assert len([line for line in script.splitlines() if line.strip()]) <= 10
    (on_com1 / "all.py").write_text(script)
    out = subprocess.run([sys.executable, "all.py", "got"], check=True, capture_output=True,
                         text=True, env=os.environ).stdout
    saved = sorted(p.name for p in (on_com1 / "got").iterdir())
    assert saved == ["pict0001.jpg", "pict0002.jpg", "pict0003.jpg"]
    assert out.split() == [str(Path("got") / name) for name in saved]
