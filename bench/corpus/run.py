#!/usr/bin/env python3
"""Turns every collected JPEG file with `lmr rotate` and with jpegtran, and
compares what each turns, why each refuses, the decoded pixels and the sizes.

Usage: run.py LMR DIR [OUT_DIR]
       run.py --summarize OUT_DIR     (the summary of an earlier run again)

LMR is the lmr binary; DIR is what fetch.sh filled (DIR/files/*.jpg). Results
go to OUT_DIR (default DIR/results): results.tsv with one row per file and
turn, truncated.tsv, and summary.md, which is also printed. JOBS in the
environment sets how many files are worked on at once (default 4).
"""
import concurrent.futures
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading

TIMEOUT = 300  # seconds for one command: a hang counts as a failure

# Plane transforms as matrices on (x, y) with y pointing down.
OPS = {
    "none": ((1, 0), (0, 1)),
    "flip-h": ((-1, 0), (0, 1)),
    "flip-v": ((1, 0), (0, -1)),
    "transpose": ((0, 1), (1, 0)),
    "transverse": ((0, -1), (-1, 0)),
    "rot90": ((0, -1), (1, 0)),  # clockwise
    "rot180": ((-1, 0), (0, -1)),
    "rot270": ((0, 1), (-1, 0)),
}
JPEGTRAN_ARGS = {
    "none": [],
    "flip-h": ["-flip", "horizontal"],
    "flip-v": ["-flip", "vertical"],
    "transpose": ["-transpose"],
    "transverse": ["-transverse"],
    "rot90": ["-rotate", "90"],
    "rot180": ["-rotate", "180"],
    "rot270": ["-rotate", "270"],
}
# What makes a picture upright, by its EXIF orientation.
ORIENTATION_OP = {1: "none", 2: "flip-h", 3: "rot180", 4: "flip-v",
                  5: "transpose", 6: "rot90", 7: "transverse", 8: "rot270"}
# Code-length counts of the example tables of ITU-T T.81 Annex K.3.
STANDARD_COUNTS = {
    (0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0),
    (0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0),
    (0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D),
    (0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77),
}
# `lmr rotate D` turns counter-clockwise.
LMR_TURN_OP = {90: "rot270", 180: "rot180", 270: "rot90"}
TURNS = (90, 180, 270)


def compose(outer, inner):
    """The transform that applies `inner` first, then `outer`."""
    a, b = OPS[outer], OPS[inner]
    m = tuple(tuple(sum(a[i][k] * b[k][j] for k in range(2)) for j in range(2)) for i in range(2))
    for name, matrix in OPS.items():
        if matrix == m:
            return name
    raise AssertionError("transforms are closed under composition")


def segments(data):
    """Yields (marker, payload) for the segments before the first scan."""
    pos = 2
    while pos + 4 <= len(data):
        if data[pos] != 0xFF:
            return
        marker = data[pos + 1]
        if marker == 0xFF:
            pos += 1
            continue
        if marker in (0x01,) or 0xD0 <= marker <= 0xD7:
            pos += 2
            continue
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        yield marker, data[pos + 4:pos + 2 + length]
        if marker == 0xDA:
            return
        pos += 2 + length


def picture_facts(data):
    """Orientation (1 when absent), dimensions, coding, sampling and whether
    the Huffman tables are the standard's examples."""
    orientation, size, kind, sampling = 1, None, "?", "?"
    seen_exif = False
    tables = set()
    for marker, payload in segments(data):
        if marker == 0xC4:
            pos = 0
            while pos + 17 <= len(payload):
                counts = tuple(payload[pos + 1:pos + 17])
                tables.add("standard" if counts in STANDARD_COUNTS else "own")
                pos += 17 + sum(counts)
        if marker == 0xE1 and not seen_exif and payload[:6] == b"Exif\0\0":
            seen_exif = True
            orientation = exif_orientation(payload[6:]) or 1
        elif 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC) and len(payload) >= 6:
            precision, height, width, count = struct.unpack(">BHHB", payload[:6])
            size = (width, height)
            kind = {0xC0: "baseline", 0xC1: "extended", 0xC2: "progressive",
                    0xC9: "arithmetic", 0xCA: "arithmetic-progressive"}.get(marker, f"SOF{marker - 0xC0}")
            if precision != 8:
                kind += f"-{precision}bit"
            factors = []
            for i in range(count):
                c = payload[6 + 3 * i:9 + 3 * i]
                if len(c) == 3:
                    factors.append(f"{c[1] >> 4}x{c[1] & 15}")
            sampling = f"{count}c:" + ",".join(factors)
    huffman = "own" if "own" in tables else "standard" if tables else "none"
    return orientation, size, kind, sampling, huffman


def exif_orientation(tiff):
    if len(tiff) < 8 or tiff[:2] not in (b"II", b"MM"):
        return None
    e = "<" if tiff[:2] == b"II" else ">"
    try:
        ifd = struct.unpack(e + "I", tiff[4:8])[0]
        count = struct.unpack(e + "H", tiff[ifd:ifd + 2])[0]
        for i in range(count):
            entry = tiff[ifd + 2 + 12 * i:ifd + 14 + 12 * i]
            tag, kind = struct.unpack(e + "HH", entry[:4])
            if tag == 0x0112 and kind == 3:
                value = struct.unpack(e + "H", entry[8:10])[0]
                return value if value in ORIENTATION_OP else None
    except struct.error:
        return None
    return None


def run(args, stdout=None):
    try:
        p = subprocess.run(args, stdout=stdout or subprocess.DEVNULL, stderr=subprocess.PIPE,
                           timeout=TIMEOUT)
        return p.returncode, p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return "timeout", ""


def jpegtran(source, target, options):
    with open(target, "wb") as out:
        rc, err = run(["jpegtran"] + options + [source], stdout=out)
    # jpegtran exits 2 after warnings (e.g. data that ends early) yet writes a picture.
    ok = rc == 0 and os.path.getsize(target) > 0
    if not ok:
        os.remove(target)
    return ok, err


def decode(path, extra=()):
    """The decoded pixels (djpeg's PNM), or None when djpeg refuses."""
    try:
        p = subprocess.run(["djpeg", *extra, path], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return None
    return p.stdout if p.returncode == 0 and p.stdout else None


def pnm(data):
    """(width, height, bytes per pixel, offset of the samples) of a binary PNM."""
    m = re.match(rb"P([56])\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    return int(m.group(2)), int(m.group(3)), 3 if m.group(1) == b"6" else 1, m.end()


def crop_differs(full, part):
    """Largest and mean sample difference between `part` and the
    bottom-right of `full`."""
    fw, fh, fb, fo = pnm(full)
    pw, ph, pb, po = pnm(part)
    if fb != pb or pw > fw or ph > fh:
        return "shape", ""
    worst, total = 0, 0
    for y in range(ph):
        start = fo + ((fh - ph + y) * fw + (fw - pw)) * fb
        a = full[start:start + pw * fb]
        b = part[po + y * pw * pb:po + (y + 1) * pw * pb]
        if a != b:
            d = [abs(x - z) for x, z in zip(a, b)]
            worst = max(worst, max(d))
            total += sum(d)
    return worst, "%.3f" % (total / (pw * ph * pb))


def lmr_reason(err, path):
    lines = [line for line in err.splitlines() if line.strip()]
    if not lines:
        return "(no reason printed)"
    text = lines[-1].replace(path, "FILE")
    text = re.sub(r"^lmr: turning FILE: ", "", text)
    text = re.sub(r"^lmr: ", "", text)
    text = re.sub(r" \(LMR_[A-Z_]+, -?\d+\)$", "", text)
    return re.sub(r"\(\d+ bytes\)", "(N bytes)", text)


# Options given to every lmr rotate of the run (LMR_ROTATE_OPTIONS, for
# example "--optimize").
LMR_OPTIONS = os.environ.get("LMR_ROTATE_OPTIONS", "").split()


def lmr_rotate(lmr, turn, source, target, trim=False):
    args = [lmr, "rotate"] + LMR_OPTIONS + (["--trim"] if trim else []) + [str(turn), source, "-o", target]
    rc, err = run(args)
    if rc == 0 and os.path.exists(target):
        return True, ""
    if rc == "timeout":
        reason = "(did not finish in %d s)" % TIMEOUT
    elif isinstance(rc, int) and rc < 0:
        reason = f"(crashed: signal {-rc})"
    elif rc == 0:
        reason = "(reported success without writing)"
    else:
        reason = lmr_reason(err, source)
    if os.path.exists(target):
        reason += " [left an output behind]"
        os.remove(target)
    return False, reason


def work_on(lmr, path, tmp_root):
    data = open(path, "rb").read()
    orientation, size, kind, sampling, huffman = picture_facts(data)
    grid = "?"
    if size and ":" in sampling:
        factors = [f.split("x") for f in sampling.split(":")[1].split(",") if "x" in f]
        if factors:
            mw = 8 * max(int(h) for h, _ in factors)
            mh = 8 * max(int(v) for _, v in factors)
            grid = "whole MCUs" if size[0] % mw == 0 and size[1] % mh == 0 else "partial MCUs"
    tmp = tempfile.mkdtemp(dir=tmp_root)
    rows = []
    try:
        for turn in TURNS:
            op = compose(LMR_TURN_OP[turn], ORIENTATION_OP[orientation])
            row = {"file": os.path.basename(path), "turn": turn, "orientation": orientation,
                   "kind": kind, "sampling": sampling, "huffman": huffman, "grid": grid,
                   "size": f"{size[0]}x{size[1]}" if size else "?"}
            lo, lt = os.path.join(tmp, "l.jpg"), os.path.join(tmp, "lt.jpg")
            jp, jt, jo = (os.path.join(tmp, n) for n in ("p.jpg", "t.jpg", "o.jpg"))
            row["lmr"], row["lmr_reason"] = lmr_rotate(lmr, turn, path, lo)
            row["lmr_trim"], row["lmr_trim_reason"] = lmr_rotate(lmr, turn, path, lt, trim=True)
            t = JPEGTRAN_ARGS[op]
            row["jt_perfect"], _ = jpegtran(path, jp, ["-copy", "none", "-perfect"] + t)
            row["jt_trim"], row["jt_reason"] = jpegtran(path, jt, ["-copy", "none", "-trim"] + t)
            row["jt_opt"], _ = jpegtran(path, jo, ["-copy", "all", "-optimize"] + t)
            row["jt_reason"] = row["jt_reason"].strip().splitlines()[-1] if row["jt_reason"].strip() else ""
            row["pixels"] = ""
            row["trim_pixels"] = ""
            row["edge"] = ""
            row["edge_mean"] = ""
            row["ratio"] = ""
            row["opt_bytes"] = ""
            if row["lmr"] and row["jt_perfect"]:
                ours, theirs = decode(lo), decode(jp)
                row["pixels"] = ("same" if ours == theirs else "DIFFER") if ours and theirs else \
                    ("OURS-UNDECODABLE" if theirs else "undecodable")
            if row["lmr_trim"] and row["jt_trim"]:
                ours, theirs = decode(lt), decode(jt)
                row["trim_pixels"] = ("same" if ours == theirs else "DIFFER") if ours and theirs else \
                    ("OURS-UNDECODABLE" if theirs else "undecodable")
            if row["lmr"] and not row["jt_perfect"] and row["jt_trim"]:
                # The edge path keeps the full picture; its whole-block part is
                # compared with jpegtran -trim's (without smoothing, which
                # would bring in the neighbouring edge).
                ours, theirs = decode(lo, ["-nosmooth"]), decode(jt, ["-nosmooth"])
                row["edge"], row["edge_mean"] = crop_differs(ours, theirs) if ours and theirs else ("undecodable", "")
            if row["lmr"] and row["jt_opt"]:
                row["ratio"] = "%.4f" % (os.path.getsize(lo) / os.path.getsize(jo))
                row["opt_bytes"] = os.path.getsize(jo)
            for f in (lo, lt, jp, jt, jo):
                if os.path.exists(f):
                    os.remove(f)
            rows.append(row)
        # A copy cut at half must be refused, never turned.
        cut = os.path.join(tmp, "cut.jpg")
        with open(cut, "wb") as f:
            f.write(data[:len(data) // 2])
        out = os.path.join(tmp, "cut-out.jpg")
        ok, reason = lmr_rotate(lmr, 90, cut, out)
        truncated = {"file": os.path.basename(path), "turned": ok,
                     "reason": reason.replace(cut, "FILE"), "kind": kind}
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return rows, truncated


def load_results(out):
    """The rows of an earlier run, with their types back."""
    def typed(key, value):
        if value in ("True", "False"):
            return value == "True"
        if key in ("turn", "orientation") or (key in ("edge", "opt_bytes") and value.isdigit()):
            return int(value)
        return value

    def read(name):
        with open(os.path.join(out, name)) as f:
            keys = f.readline().rstrip("\n").split("\t")
            return [{k: typed(k, v) for k, v in zip(keys, line.rstrip("\n").split("\t"))} for line in f]

    return read("results.tsv"), read("truncated.tsv")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--summarize":
        rows, truncated = load_results(sys.argv[2])
        files = sorted({r["file"] for r in rows})
        sys.stdout.write(summarize("(earlier run)", files, rows, truncated))
        return
    if len(sys.argv) not in (3, 4):
        sys.exit("usage: run.py LMR DIR [OUT_DIR] | run.py --summarize OUT_DIR")
    lmr, top = os.path.abspath(sys.argv[1]), sys.argv[2]
    out = sys.argv[3] if len(sys.argv) == 4 else os.path.join(top, "results")
    for tool in ("jpegtran", "djpeg"):
        if not shutil.which(tool):
            sys.exit(f"run.py: {tool} is missing (scripts/deps installs it)")
    files = sorted(os.path.join(top, "files", n) for n in os.listdir(os.path.join(top, "files"))
                   if n.endswith(".jpg"))
    if not files:
        sys.exit("run.py: no files: run fetch.sh first")
    os.makedirs(out, exist_ok=True)
    tmp_root = tempfile.mkdtemp(dir=out, prefix="work-")
    jobs = int(os.environ.get("JOBS", "4"))
    rows, truncated = [], []
    done = [0]
    lock = threading.Lock()

    def one(path):
        result = work_on(lmr, path, tmp_root)
        with lock:
            done[0] += 1
            if done[0] % 50 == 0:
                print(f"  {done[0]}/{len(files)} files", file=sys.stderr, flush=True)
        return result

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for r, t in pool.map(one, files):
            rows.extend(r)
            truncated.append(t)
    shutil.rmtree(tmp_root, ignore_errors=True)

    keys = list(rows[0].keys())
    with open(os.path.join(out, "results.tsv"), "w") as f:
        f.write("\t".join(keys) + "\n")
        for r in rows:
            f.write("\t".join(str(r[k]) for k in keys) + "\n")
    with open(os.path.join(out, "truncated.tsv"), "w") as f:
        f.write("file\tkind\tturned\treason\n")
        for t in truncated:
            f.write(f"{t['file']}\t{t['kind']}\t{t['turned']}\t{t['reason']}\n")
    summary = summarize(lmr, files, rows, truncated)
    with open(os.path.join(out, "summary.md"), "w") as f:
        f.write(summary)
    print(summary)


def pct(n, d):
    return "%.1f %%" % (100.0 * n / d) if d else "-"


def summarize(lmr, files, rows, truncated):
    n = len(rows)
    lines = [f"lmr: {lmr}", f"files: {len(files)}, turns: {n} (90, 180 and 270 each)", ""]
    lmr_ok = sum(r["lmr"] for r in rows)
    lmr_trim_ok = sum(r["lmr_trim"] for r in rows)
    jt_trim_ok = sum(r["jt_trim"] for r in rows)
    jt_perfect_ok = sum(r["jt_perfect"] for r in rows)
    both = sum(r["lmr"] and r["jt_trim"] for r in rows)
    only_jt = [r for r in rows if not r["lmr"] and r["jt_trim"]]
    only_lmr = [r for r in rows if r["lmr"] and not r["jt_trim"]]
    neither = sum(not r["lmr"] and not r["jt_trim"] for r in rows)
    compared = [r for r in rows if r["pixels"]]
    trim_compared = [r for r in rows if r["trim_pixels"]]
    bad = [r for r in compared if r["pixels"] != "same" and r["pixels"] != "undecodable"]
    bad_trim = [r for r in trim_compared if r["trim_pixels"] != "same" and r["trim_pixels"] != "undecodable"]
    edge = [r for r in rows if r["edge"] != ""]
    edge_same = sum(r["edge"] == 0 for r in edge)
    edge_max = sorted(r["edge"] for r in edge if isinstance(r["edge"], int))
    edge_mean = sorted(float(r["edge_mean"]) for r in edge if r.get("edge_mean"))
    ratios = sorted(float(r["ratio"]) for r in rows if r["ratio"])
    cut_turned = [t for t in truncated if t["turned"]]

    lines += ["| measure | value |", "|---|---|",
              f"| files | {len(files)} |",
              f"| turns turned by lmr rotate | {lmr_ok}/{n} ({pct(lmr_ok, n)}) |",
              f"| turns turned by lmr rotate --trim | {lmr_trim_ok}/{n} ({pct(lmr_trim_ok, n)}) |",
              f"| turns turned by jpegtran -trim | {jt_trim_ok}/{n} ({pct(jt_trim_ok, n)}) |",
              f"| turns turned by jpegtran -perfect | {jt_perfect_ok}/{n} ({pct(jt_perfect_ok, n)}) |",
              f"| both turn (lmr, jpegtran -trim) | {both} |",
              f"| lmr refuses, jpegtran -trim turns | {len(only_jt)} |",
              f"| jpegtran -trim refuses, lmr turns | {len(only_lmr)} |",
              f"| both refuse | {neither} |",
              f"| pixels vs jpegtran -perfect: compared / mismatches | {len(compared)} / {len(bad)} |",
              f"| pixels of --trim vs jpegtran -trim: compared / mismatches | {len(trim_compared)} / {len(bad_trim)} |",
              f"| edge path (-perfect refuses): whole-block part equal to -trim's | {edge_same}/{len(edge)} |"]
    if edge_max:
        lines.append(f"| edge path: largest sample difference, median / max | {statistics.median(edge_max)} / "
                     f"{edge_max[-1]} |")
    if edge_mean:
        lines.append(f"| edge path: mean sample difference, median / max | {statistics.median(edge_mean):.3f} / "
                     f"{edge_mean[-1]:.3f} |")
    lines += [
              f"| copies cut at half: refused by lmr | {len(truncated) - len(cut_turned)}/{len(truncated)} |"]
    if ratios:
        lines.append(f"| size vs jpegtran -optimize: median / max (min) | {statistics.median(ratios):.4f} / "
                     f"{ratios[-1]:.4f} ({ratios[0]:.4f}) |")
        over = sum(x > 1.01 for x in ratios)
        lines.append(f"| outputs more than 1 % larger than -optimize's | {over}/{len(ratios)} |")
        large = sorted(float(r["ratio"]) for r in rows if r["ratio"] and (r.get("opt_bytes") or 0) >= 16384)
        if large:
            lines.append(f"| size vs -optimize where its output is 16 KiB or more: median / max ({len(large)} turns) |"
                         f" {statistics.median(large):.4f} / {large[-1]:.4f} |")
        for perfect, what in ((True, "succeeds"), (False, "refuses")):
            group = sorted(float(r["ratio"]) for r in rows
                           if r["ratio"] and (r.get("opt_bytes") or 0) >= 16384 and r["jt_perfect"] == perfect)
            if group:
                lines.append(f"| size vs -optimize, 16 KiB or more, where -perfect {what}: median / max"
                             f" ({len(group)} turns, {sum(x > 1.01 for x in group)} over 1 %) |"
                             f" {statistics.median(group):.4f} / {group[-1]:.4f} |")
        for huffman in ("standard", "own"):
            group = sorted(float(r["ratio"]) for r in rows if r["ratio"] and r["huffman"] == huffman)
            if group:
                lines.append(f"| size vs -optimize, source with {huffman} Huffman tables: median / max ({len(group)} turns) |"
                             f" {statistics.median(group):.4f} / {group[-1]:.4f} |")

    def table(title, counts, unit="turns"):
        out = ["", f"| {title} | {unit} |", "|---|---|"]
        for reason, count in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0])):
            out.append(f"| {reason} | {count} |")
        if not counts:
            out.append("| (none) | 0 |")
        return out

    refused = {}
    for r in rows:
        if not r["lmr"]:
            key = r["lmr_reason"] + ("" if r["jt_trim"] else " (jpegtran -trim refuses too)")
            refused[key] = refused.get(key, 0) + 1
    lines += table("lmr rotate refuses: reason", refused)
    jt_refused = {}
    for r in rows:
        if not r["jt_trim"]:
            jt_refused[r["jt_reason"] or "(no message)"] = jt_refused.get(r["jt_reason"] or "(no message)", 0) + 1
    lines += table("jpegtran -trim refuses: message", jt_refused)
    cut = {}
    for t in truncated:
        key = ("TURNED SILENTLY" if t["turned"] else t["reason"])
        cut[key] = cut.get(key, 0) + 1
    lines += table("copy cut at half: lmr's answer", cut, "files")
    kinds = {}
    for r in rows:
        k = f"{r['kind']}, {r['huffman']} tables, {r['grid']}"
        s = kinds.setdefault(k, [0, 0, 0])
        s[0] += 1
        s[1] += r["lmr"]
        s[2] += r["jt_trim"]
    lines += ["", "| coding, Huffman tables, size | turns | lmr | jpegtran -trim |", "|---|---|---|---|"]
    for k, (c, a, b) in sorted(kinds.items(), key=lambda kv: -kv[1][0]):
        lines.append(f"| {k} | {c} | {pct(a, c)} | {pct(b, c)} |")
    if bad or bad_trim:
        lines += ["", "Pixel mismatches:"]
        for r in bad:
            lines.append(f"- {r['file']} turn {r['turn']} orientation {r['orientation']} {r['kind']} "
                         f"{r['sampling']} {r['size']}: {r['pixels']} vs jpegtran -perfect")
        for r in bad_trim:
            lines.append(f"- {r['file']} turn {r['turn']} --trim orientation {r['orientation']} {r['kind']} "
                         f"{r['sampling']} {r['size']}: {r['trim_pixels']} vs jpegtran -trim")
    if cut_turned:
        lines += ["", "Copies cut at half that lmr turned:"]
        lines += [f"- {t['file']} ({t['kind']})" for t in cut_turned]
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    main()
