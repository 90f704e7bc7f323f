"""The ctypes records against the C compiler's layout of the same header."""

from __future__ import annotations

import ctypes

from conftest import need, run

from lumora import _native


def compiler_layout() -> dict[tuple[str, str], tuple[int, int]]:
    out = run(need("LMR_RECORD_LAYOUT")).stdout.decode()
    layout = {}
    for line in out.splitlines():
        record, field, offset, size = line.split()
        layout[(record, field)] = (int(offset), int(size))
    return layout


def test_every_record_and_field_is_where_the_compiler_puts_it() -> None:
    c = compiler_layout()
    python = {}
    for name, record in _native.RECORDS.items():
        python[(name, "-")] = (0, ctypes.sizeof(record))
        for field, kind in record._fields_:
            python[(name, field)] = (getattr(record, field).offset, ctypes.sizeof(kind))
    assert python == c
    # The sizes the library checks records by.
    assert ctypes.sizeof(_native.CAMERAINFO) == _native.CAMERAINFO_SIZE == 92
    assert ctypes.sizeof(_native.PICTUREINFO) == _native.PICTUREINFO_SIZE == 72
