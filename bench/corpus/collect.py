#!/usr/bin/env python3
"""Collects every JPEG file (content starting FF D8 FF) under the extracted
packages, one copy per distinct content.

Usage: collect.py EXTRACTED_DIR OUT_DIR

EXTRACTED_DIR holds one folder per package (the folder's name is the
package's). OUT_DIR/files/ receives SHA256.jpg for each distinct content and
OUT_DIR/index.tsv says where each came from (the first path seen).
"""
import hashlib
import os
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: collect.py EXTRACTED_DIR OUT_DIR")
    src, out = sys.argv[1], sys.argv[2]
    files = os.path.join(out, "files")
    os.makedirs(files, exist_ok=True)
    seen = {}
    per_package = {}
    for package in sorted(os.listdir(src)):
        root = os.path.join(src, package)
        if not os.path.isdir(root):
            continue
        found = 0
        for folder, dirs, names in os.walk(root):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                with open(path, "rb") as f:
                    if f.read(3) != b"\xff\xd8\xff":
                        continue
                    f.seek(0)
                    data = f.read()
                digest = hashlib.sha256(data).hexdigest()
                if digest in seen:
                    continue
                seen[digest] = (package, os.path.relpath(path, root), len(data))
                with open(os.path.join(files, digest + ".jpg"), "wb") as f:
                    f.write(data)
                found += 1
        per_package[package] = found
    with open(os.path.join(out, "index.tsv"), "w") as f:
        f.write("sha256\tbytes\tpackage\tpath\n")
        for digest, (package, rel, size) in sorted(seen.items(), key=lambda kv: kv[1]):
            f.write(f"{digest}\t{size}\t{package}\t{rel}\n")
    for package, count in sorted(per_package.items()):
        print(f"{package:40s} {count:5d} new JPEG files")
    print(f"{'total':40s} {len(seen):5d}")


if __name__ == "__main__":
    main()
