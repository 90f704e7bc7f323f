"""The package as users install it: cmake --install, and pip without a
package index, with the system's Python and with the other Pythons on the
PATH. Run for the normal build only (a sanitized library needs its runtime
preloaded into the interpreter)."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path
from typing import Dict, List

import pytest
from conftest import SOURCE, need, run

BUILD = Path(need("LMR_BUILD_DIR"))
PRINT_VERSION = "import lumora; print(lumora.version()); print(lumora.library_path())"


def clean_env(**extra: str) -> Dict[str, str]:
    """The environment of a user's shell: no test settings, no pip config."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("LUMORA_", "PYTHON", "LD_", "PIP_"))}
    env["PIP_CONFIG_FILE"] = os.devnull
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env.update(extra)
    return env


def cache(name: str) -> str:
    text = (BUILD / "CMakeCache.txt").read_text()
    match = re.search(rf"^{name}:[A-Z]+=(.*)$", text, re.M)
    assert match, f"{name} is not in the cache"
    return match.group(1)


def test_cmake_install_puts_the_package_where_python_finds_it(tmp_path: Path) -> None:
    run("cmake", "--install", str(BUILD), "--prefix", str(tmp_path / "prefix"))
    # Moved after installing: the package finds the library relative to itself.
    prefix = tmp_path / "moved"
    (tmp_path / "prefix").rename(prefix)
    folder = prefix / cache("LMR_PYTHON_INSTALL_DIR")
    assert (folder / "lumora" / "py.typed").is_file()
    out = run(sys.executable, "-c", PRINT_VERSION, cwd=tmp_path,
              env=clean_env(PYTHONPATH=str(folder))).stdout.decode().split()
    assert out[0] == "1.20" and Path(out[1]).resolve().parent == (prefix / "lib").resolve()
    # For the default prefix the folder is one the interpreter searches as it is.
    interpreter = cache("LMR_INSTALL_PYTHON_INTERPRETER")
    default = os.path.join(cache("CMAKE_INSTALL_PREFIX"), cache("LMR_PYTHON_INSTALL_DIR"))
    searched = run(interpreter, "-c", "import sys; print('\\n'.join(sys.path))",
                   env=clean_env()).stdout.decode().splitlines()
    assert default in searched


def debian_wheel_folder() -> str:
    """The folder of Debian's wheel of wheel (python3-wheel-whl)."""
    files = run("dpkg", "-L", "python3-wheel-whl").stdout.decode()
    wheels = [line for line in files.splitlines() if line.endswith(".whl")]
    assert wheels, files
    return os.path.dirname(wheels[0])


def other_pythons() -> List[str]:
    """The Pythons 3.9 and later on the PATH other than the one running this."""
    found: Dict[str, str] = {}
    mine = os.path.realpath(sys.executable)
    for name in ["python3"] + [f"python3.{minor}" for minor in range(9, 15)]:
        path = shutil.which(name)
        if path is None:
            continue
        probe = subprocess.run(
            [path, "-c", "import sys; print(sys.version_info >= (3, 9)); print(sys.executable)"],
            capture_output=True, text=True, env=clean_env())
        lines = probe.stdout.split()
        if probe.returncode != 0 or lines[0] != "True":
            continue
        real = os.path.realpath(lines[1])
        if real != mine:
            found.setdefault(real, path)
    return sorted(found.values())


@pytest.fixture
def source(tmp_path: Path) -> Path:
    """A copy of python/: building writes beside the sources."""
    copy = tmp_path / "python"
    shutil.copytree(SOURCE / "python", copy,
                    ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    return copy


def venv(python: str, where: Path, system_site: bool) -> Path:
    flags = ["--system-site-packages"] if system_site else []
    run(python, "-m", "venv", *flags, str(where), env=clean_env())
    return where / ("Scripts" if os.name == "nt" else "bin") / "python"


def pip(python: Path, *args: str) -> None:
    run(str(python), "-m", "pip", "install", "-q", "--no-index", *args, env=clean_env(),
        cwd=python.parent)


def check_installed(python: Path, tmp_path: Path) -> None:
    library = need("LUMORA_LIBRARY")
    out = run(str(python), "-c", PRINT_VERSION, cwd=tmp_path,
              env=clean_env(LUMORA_LIBRARY=library)).stdout.decode().split()
    assert out == ["1.20", library]
    where = run(str(python), "-c", "import lumora, os; print(os.path.dirname(lumora.__file__))",
                cwd=tmp_path, env=clean_env()).stdout.decode().strip()
    assert (Path(where) / "py.typed").is_file() and str(tmp_path) in where


def test_pip_installs_offline_for_the_system_python(source: Path, tmp_path: Path) -> None:
    python = venv(sys.executable, tmp_path / "env", True)
    pip(python, "--no-build-isolation", str(source))
    check_installed(python, tmp_path)


@pytest.mark.parametrize("other", other_pythons())
def test_pip_installs_offline_for_another_python(other: str, source: Path,
                                                 tmp_path: Path) -> None:
    # The wheel that the system's Python builds serves every Python.
    run(sys.executable, "-m", "pip", "wheel", "-q", "--no-build-isolation", "--no-index",
        "--no-deps", "-w", str(tmp_path / "dist"), str(source), env=clean_env())
    (wheel,) = (tmp_path / "dist").glob("lumora-*-py3-none-any.whl")
    python = venv(other, tmp_path / "env", False)
    pip(python, str(wheel))
    check_installed(python, tmp_path)
    # Its own setuptools builds from the sources too, given Debian's wheel.
    setuptools = subprocess.run(
        [str(python), "-c", "import setuptools; print(setuptools.__version__)"],
        capture_output=True, text=True, env=clean_env())
    if setuptools.returncode == 0 and int(setuptools.stdout.split(".")[0]) >= 61:
        pip(python, "--find-links", debian_wheel_folder(), "wheel")
        pip(python, "--no-build-isolation", "--force-reinstall", str(source))
        check_installed(python, tmp_path)
