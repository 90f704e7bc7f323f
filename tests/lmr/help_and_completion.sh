#!/usr/bin/env bash
# lmr's man page and shell completions as installed: the page holds every
# command and option that --help gives (it is made from them), and names
# the files and documents that exist; bash and zsh complete commands,
# options, transforms, folders, pictures and ports that exist.
#   help_and_completion.sh BUILD_DIR WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
lmr=$prefix/bin/lmr
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# --- the man page, as man shows it
page=$prefix/share/man/man1/lmr.1
[ -f "$page" ] || { echo "FAILED: no man page at $page"; exit 1; }
text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | sed 's/.\x08//g')
[ -n "$text" ] || { echo "FAILED: man -l shows nothing"; exit 1; }
# Every spelling of every option in the help of ARGS.
options_of() {
    "$lmr" "$@" --help | awk '/^  -/ { n = split($0, f, /[ ,]+/); for (i = 2; i <= n && f[i] ~ /^-/; i++) print f[i] }'
}
check_command() {
    local heading="lmr $*"
    grep -qF -- "$heading " <<<"$text" || fail "the man page has no section for '$heading'"
    local o
    for o in $(options_of "$@"); do
        [ "$o" = -h ] || [ "$o" = --help ] || [ "$o" = --help-all ] && continue
        grep -qE -- "(^|[ ,])$o([ ,=]|$)" <<<"$text" || fail "the man page lacks $o of '$heading'"
    done
}
for c in info convert rotate version; do check_command "$c"; done
camera_commands=$("$lmr" camera --help | awk '/^Commands:$/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
[ "$(wc -w <<<"$camera_commands")" -ge 15 ] || fail "lmr camera --help lists '$camera_commands'"
for c in $camera_commands; do check_command camera "$c"; done
for o in $(options_of camera); do
    [ "$o" = -h ] || [ "$o" = --help ] && continue
    grep -qE -- "(^|[ ,])$o([ ,=]|$)" <<<"$text" || fail "the man page lacks the camera option $o"
done
for name in .lmr-downloaded docs/guide.md LMR_COM1 LMR_FILE capture "3 of 6"; do
    grep -qF -- "$name" <<<"$text" || fail "the man page does not mention $name"
done
for wrong in .lmr-sync user-guide; do
    grep -qF -- "$wrong" <<<"$text" && fail "the man page still names $wrong"
done
[ -f "$here/../../docs/guide.md" ] ||
    fail "docs/guide.md, which the page names, is missing"

# --- bash, through bash-completion as a user's shell loads it
cd "$work"
mkdir -p shots/day1 shots/day2
touch shots/a.jpg shots/a.txt shots/B.JPEG shots/notes.txt shots/c.jpeg
cases=$(cat <<'CASES'
lmr ca|camera
lmr camera sy|sync
lmr camera |get-all sync capture put detect
lmr camera get-all shots/|shots/day1 shots/day2
lmr camera get-all shots/day1 shots/|
lmr camera sync shots/|shots/day1 shots/day2
lmr camera get 1 --v|--verify
lmr camera get 1 -|-o --output -d --dir --hook --json --progress --quiet --debug -p --baud
lmr camera capture --|--frames --interval --hook --dir
lmr camera --baud |9600 230400
lmr camera -p |1 COM9
lmr camera -p /dev/tty|
lmr camera take |get capture
lmr camera protect 3 |on off
lmr camera put shots/|shots/a.jpg shots/B.JPEG shots/c.jpeg shots/day1
lmr camera get 1 -d shots/|shots/day1 shots/day2
lmr rotate |90 180 270 auto
lmr rotate 90 shots/|shots/a.jpg shots/B.JPEG shots/c.jpeg shots/day1
lmr rotate -|-o --output -j --jobs --trim --preserve
lmr info shots/|shots/a.jpg shots/c.jpeg shots/day1
lmr convert shots/a.jpg shots/|shots/notes.txt
CASES
)
# Words that must not be offered.
refused=$(cat <<'CASES'
lmr camera get-all shots/|shots/a.jpg get list
lmr camera get-all shots/day1 |get list shots
lmr camera -p /dev/tty|/dev/tty0 /dev/tty63
lmr camera -p |/dev/tty0 /dev/tty1
lmr rotate 90 shots/|shots/notes.txt shots/a.txt
lmr info shots/|shots/notes.txt
CASES
)
complete_with() {  # shell, words...: what the completion offers, one a line
    local shell=$1
    shift
    if [ "$shell" = bash ]; then
        PATH="$prefix/bin:$PATH" bash --norc --noprofile -c '
            shopt -u extglob
            . /usr/share/bash-completion/bash_completion
            . "$0"
            COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
            COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
            _lmr lmr "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
            printf "%s\n" "${COMPREPLY[@]}"' \
            "$prefix/share/bash-completion/completions/lmr" "$@"
    else
        # The completion system's offering functions, replaced by ones that
        # print what they are asked to offer; _lmr runs as installed.
        PATH="$prefix/bin:$PATH" zsh -f -c '
            _describe() { local -a l; l=("${(@P)2}"); print -rl -- "${l[@]%%:*}" }
            compadd() {
                while [[ $1 == -* && $1 != -- ]]; do
                    if [[ $1 == -a ]]; then print -rl -- "${(@P)2}"; return; fi
                    [[ $1 == -[SPpJXxV] ]] && shift
                    shift
                done
                [[ $1 == -- ]] && shift
                print -rl -- "$@"
            }
            _files() {
                local dirs=0 glob="*"
                while (( $# )); do
                    case $1 in -/) dirs=1 ;; -g) glob=$2; shift ;; esac; shift
                done
                local f
                for f in ${PREFIX}*(N); do
                    if [[ -d $f ]]; then print -r -- $f
                    elif (( ! dirs )) && [[ ${f:t} == ${~glob} ]]; then print -r -- $f; fi
                done
            }
            _command_names() { print -r -- sh }
            fpath=("$0" $fpath)
            autoload -Uz _lmr
            words=("$@"); CURRENT=$#; PREFIX=${words[CURRENT]}
            _lmr' "$prefix/share/zsh/site-functions" "$@"
    fi
}
for shell in bash zsh; do
    while IFS='|' read -r line want; do
        read -ra w <<<"$line"
        [ "${line: -1}" = " " ] && w+=("")
        got=$(complete_with "$shell" "${w[@]}" 2>&1) || true
        for x in $want; do
            grep -qxF -- "$x" <<<"$got" || fail "$shell: '$line' does not offer $x (offers: $(echo $got))"
        done
        # zsh filters by the prefix itself; the stubs show everything.
        if [ "$shell" = bash ] && [ -n "${w[-1]}" ]; then
            while IFS= read -r x; do
                [ -z "$x" ] || [[ $x == "${w[-1]}"* ]] || fail "bash: '$line' offers $x"
            done <<<"$got"
        fi
    done <<<"$cases"
    while IFS='|' read -r line unwanted; do
        read -ra w <<<"$line"
        [ "${line: -1}" = " " ] && w+=("")
        got=$(complete_with "$shell" "${w[@]}" 2>&1) || true
        for x in $unwanted; do
            grep -qxF -- "$x" <<<"$got" && fail "$shell: '$line' offers $x"
        done
    done <<<"$refused"
done
# --- zsh for real: an interactive zsh with compinit, the keys typed on its
# terminal; a key bound to a widget writes the line as completed.
zsh_lines=$(cat <<'CASES'
lmr camera sy|lmr camera sync
lmr camera get 1 --ver|lmr camera get 1 --verify
lmr camera get-all sh|lmr camera get-all shots/
lmr camera sync shots/da|lmr camera sync shots/day
lmr rotate 90 shots/a|lmr rotate 90 shots/a.jpg
lmr camera --ba|lmr camera --baud
CASES
)
buffers=$work/zsh-buffers.txt
typed=()
while IFS='|' read -r line want; do typed+=("$line"); done <<<"$zsh_lines"
PATH="$prefix/bin:$PATH" zsh -f "$here/zsh_complete.zsh" \
    "$prefix/share/zsh/site-functions" "$buffers" "${typed[@]}" ||
    fail "zsh: cannot drive an interactive zsh"
n=0
while IFS='|' read -r line want; do
    n=$((n + 1))
    got=$(sed -n "${n}p" "$buffers" 2>/dev/null) || true
    [ "${got% }" = "$want" ] || fail "zsh: '$line' completes to '$got', not '$want'"
done <<<"$zsh_lines"

[ "$failures" -eq 0 ] || exit 1
echo "the man page and the completions say what lmr does"
