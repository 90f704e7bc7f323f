#!/usr/bin/env bash
# Every output of the picture tools on a fixed set of pictures, saved once
# and compared after each change: the engine's eight operations, `lmr rotate`
# in place and to a target, and `lmr convert` from a file and from memory.
#
#   bench/outputs/check_outputs.sh save    DIR IMAGES [BUILD]
#   bench/outputs/check_outputs.sh compare DIR IMAGES [BUILD]
#
# IMAGES is a folder holding photo-5120x2880-420.jpg, testorig.jpg,
# nightshot_iso_100.bmp and vgl_6548_0026a.bmp; BUILD is a build directory
# (default: build-release). The pictures are made from them with cjpeg and
# jpegtran:
# every sampling, grey, restart markers, sizes that are whole MCUs and sizes
# that are not. A failing run is recorded by its exit status, so refusals must
# stay refusals. `compare` prints each output that differs and exits 1 if any.
set -euo pipefail

mode=${1:-}
dir=${2:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
images=${3:-}
build=${4:-$root/build-release}
[[ $mode == save || $mode == compare ]] && [[ -n $dir && -d $images ]] || {
    echo "usage: $0 save|compare DIR IMAGES [BUILD]" >&2
    exit 2
}
lmr=$build/tools/lmr/lmr
engine=$build/bench/engine/lmr-bench-ljt-rotate
for f in "$lmr" "$engine" /usr/bin/cjpeg /usr/bin/djpeg /usr/bin/jpegtran; do
    [[ -x $f ]] || { echo "check_outputs: $f is missing" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in=$work/in
out=$work/out
mkdir -p "$in" "$out"

# The pictures.
djpeg -scale 3/8 -ppm -outfile "$work/hd.ppm" "$images/photo-5120x2880-420.jpg"
cp "$images/photo-5120x2880-420.jpg" "$in/photo-420.jpg"
jpegtran -crop 5118x2878+0+0 -outfile "$in/photo-420-5118x2878.jpg" "$images/photo-5120x2880-420.jpg"
cp "$images/testorig.jpg" "$in/testorig.jpg"
chmod u+w "$in"/*.jpg
for s in 2x2 2x1 1x2 1x1 4x1; do
    cjpeg -quality 85 -sample "$s,1x1,1x1" -outfile "$work/hd-$s.jpg" "$work/hd.ppm"
    jpegtran -crop 1920x1072+0+0 -outfile "$in/hd-$s.jpg" "$work/hd-$s.jpg"
    cjpeg -quality 75 -sample "$s,1x1,1x1" -outfile "$in/night-$s.jpg" "$images/nightshot_iso_100.bmp"
    cjpeg -quality 90 -sample "$s,1x1,1x1" -outfile "$in/vgl-$s.jpg" "$images/vgl_6548_0026a.bmp"
done
cjpeg -quality 85 -grayscale -outfile "$work/hd-grey.jpg" "$work/hd.ppm"
jpegtran -crop 1920x1072+0+0 -outfile "$in/hd-grey.jpg" "$work/hd-grey.jpg"
cjpeg -quality 75 -grayscale -outfile "$in/vgl-grey.jpg" "$images/vgl_6548_0026a.bmp"
cjpeg -quality 85 -restart 7B -outfile "$work/hd-2x2-rst.jpg" "$work/hd.ppm"
jpegtran -crop 1920x1072+0+0 -restart 7B -outfile "$in/hd-2x2-rst.jpg" "$work/hd-2x2-rst.jpg"
cjpeg -quality 85 -grayscale -restart 1 -outfile "$work/hd-grey-rst.jpg" "$work/hd.ppm"
jpegtran -crop 1920x1072+0+0 -restart 1 -outfile "$in/hd-grey-rst.jpg" "$work/hd-grey-rst.jpg"
# Sizes that are not whole blocks but whole MCUs, with the sample counts
# each sampling needs.
jpegtran -crop 1914x1070+0+0 -outfile "$in/odd-2x2.jpg" "$in/hd-2x2.jpg"
jpegtran -crop 1914x1069+0+0 -outfile "$in/odd-2x1.jpg" "$in/hd-2x1.jpg"
jpegtran -crop 1917x1070+0+0 -outfile "$in/odd-1x2.jpg" "$in/hd-1x2.jpg"
jpegtran -crop 1917x1069+0+0 -outfile "$in/odd-1x1.jpg" "$in/hd-1x1.jpg"
jpegtran -crop 1916x1069+0+0 -outfile "$in/odd-4x1.jpg" "$in/hd-4x1.jpg"
jpegtran -crop 1917x1069+0+0 -outfile "$in/odd-grey.jpg" "$in/hd-grey.jpg"
jpegtran -crop 1914x1070+0+0 -restart 7B -outfile "$in/odd-2x2-rst.jpg" "$in/hd-2x2-rst.jpg"

# Runs one command; its exit status goes into NAME.rc.
run() {
    local name=$1
    shift
    local rc=0
    "$@" >/dev/null 2>"$out/$name.err" || rc=$?
    echo "$rc" >"$out/$name.rc"
    rm -f "$out/$name.err"
}

chmod u+w "$in"/*.jpg
for f in "$in"/*.jpg; do
    b=$(basename "$f" .jpg)
    for op in 0 1 2 3 4 5 6 7; do
        run "$b.op$op" "$engine" "$op" "$f" "$out/$b.op$op.jpg"
    done
    # Named by the library's degrees (counter-clockwise), which lmr calls
    # ccw, 180 and cw, so that sets saved before lmr turned 90 clockwise
    # still compare.
    for deg in 90 180 270; do
        case $deg in 90) turn=ccw ;; 270) turn=cw ;; *) turn=$deg ;; esac
        cp "$f" "$out/$b.inplace$deg.jpg"
        run "$b.inplace$deg" "$lmr" rotate "$turn" "$out/$b.inplace$deg.jpg"
        run "$b.to$deg" "$lmr" rotate "$turn" "$f" -o "$out/$b.to$deg.jpg"
    done
    run "$b.convert" "$lmr" convert "$f" "$out/$b.bmp"
    run "$b.convert-memory" "$lmr" convert --memory "$f" "$out/$b.memory.bmp"
done

if [[ $mode == save ]]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    cp -r "$out"/. "$dir"/
    echo "check_outputs: saved $(ls "$dir" | wc -l) outputs in $dir"
    exit 0
fi

bad=0
for f in "$dir"/*; do
    n=$(basename "$f")
    if [[ ! -e $out/$n ]]; then
        echo "missing: $n"
        bad=1
    elif ! cmp -s "$f" "$out/$n"; then
        echo "differs: $n"
        bad=1
    fi
done
for f in "$out"/*; do
    [[ -e $dir/$(basename "$f") ]] || { echo "new: $(basename "$f")"; bad=1; }
done
if [[ $bad == 0 ]]; then echo "check_outputs: all $(ls "$dir" | wc -l) outputs identical"; fi
exit "$bad"
