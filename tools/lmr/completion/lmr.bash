# bash completion for lmr. The commands, options and values come from the
# help of the lmr being completed, so they are always the installed ones.
# Plain bash: no extglob, no bash-completion helpers needed (used when there).

# The options that `lmr WORDS... --help` lists (each spelling, e.g. -o and
# --output), one a line.
_lmr_options() {
    "$_lmr_prog" "$@" --help 2>/dev/null | awk '
        /^  -/ {
            n = split($0, f, /[ ,]+/)
            for (i = 2; i <= n && f[i] ~ /^-/; i++) print f[i]
        }'
}

# The options of `lmr WORDS...` that take a value.
_lmr_value_options() {
    "$_lmr_prog" "$@" --help 2>/dev/null | awk '
        /^  -/ {
            n = split($0, f, /[ ,]+/)
            for (i = 2; i <= n && f[i] ~ /^-/; i++) ;
            if (i <= n && f[i] ~ /^[A-Z]/) for (j = 2; j < i; j++) print f[j]
        }'
}

# The commands that `lmr WORDS... --help` lists under a heading ending in
# "ommands:" (lmr camera) or "Subcommands:" (lmr).
_lmr_commands() {
    "$_lmr_prog" "$@" --help 2>/dev/null | awk '
        /^[A-Za-z].*ommands:$/ { on = 1; next }
        /^[^ ]/ { on = 0 }
        on && /^  [a-z]/ { print $1 }'
}

# The values a positional takes, from its "NAME TEXT:a|b|c" line.
_lmr_positional_values() {
    local name=$1
    shift
    "$_lmr_prog" "$@" --help 2>/dev/null | awk -v name="$name" '
        $1 == name && $2 ~ /:/ {
            sub(/^[^:]*:/, "", $2); gsub(/[{}]/, "", $2)
            n = split($2, v, /[|,]/)
            for (i = 1; i <= n; i++) print v[i]
        }'
}

# Serial devices that exist: adapters first, then the machine's own ports.
_lmr_ports() {
    local p
    for p in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*; do
        [ -e "$p" ] && printf '%s\n' "$p"
    done
    printf '%s\n' 1 2 3 4 5 6 7 8 9 COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8 COM9
}

# COMPREPLY from a list of words, one a line, that start with $cur.
_lmr_offer() {
    local w
    while IFS= read -r w; do
        case "$w" in "$cur"*) [ -n "$w" ] && COMPREPLY+=("$w") ;; esac
    done < <(awk '!seen[$0]++')
}

# Files ending in .jpg or .jpeg in any case, and folders to go into.
_lmr_pictures() {
    local f lower
    while IFS= read -r f; do
        if [ -d "$f" ]; then
            COMPREPLY+=("$f")
            continue
        fi
        lower=$(printf '%s' "$f" | tr '[:upper:]' '[:lower:]')
        case "$lower" in *.jpg | *.jpeg) COMPREPLY+=("$f") ;; esac
    done < <(compgen -f -- "$cur")
    compopt -o filenames 2>/dev/null
}

_lmr_files() {
    local f
    while IFS= read -r f; do COMPREPLY+=("$f"); done < <(compgen -f -- "$cur")
    compopt -o filenames 2>/dev/null
}

_lmr_folders() {
    local f
    while IFS= read -r f; do COMPREPLY+=("$f"); done < <(compgen -d -- "$cur")
    compopt -o filenames 2>/dev/null
}

# The value of option $1 (of `lmr WORDS...`).
_lmr_option_value() {
    case "$1" in
        -p | --port)
            # Under /dev only serial devices (no consoles); a link elsewhere
            # (an emulator's, say) as a file.
            case "$cur" in
                /dev/*) _lmr_offer < <(_lmr_ports) ;;
                /* | .*) _lmr_files ;;
                *) _lmr_offer < <(_lmr_ports) ;;
            esac ;;
        --baud) _lmr_offer < <(printf '%s\n' 9600 19200 38400 57600 115200 230400) ;;
        -o | --output | --debug) _lmr_files ;;
        -d | --dir) _lmr_folders ;;
        --hook)
            local w
            while IFS= read -r w; do
                case "$w" in _*) ;; *) COMPREPLY+=("$w") ;; esac
            done < <(compgen -c -- "$cur" | awk '!seen[$0]++') ;;
        --set)
            # The names of the writable settings (lmr camera settings lists them).
            _lmr_offer < <(printf '%s\n' setting1= setting2= setting3= setting6= setting7= \
                setting22= setting33= setting71=)
            compopt -o nospace 2>/dev/null ;;
    esac
}

_lmr() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=""
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    local _lmr_prog=${COMP_WORDS[0]}
    command -v "$_lmr_prog" >/dev/null 2>&1 || _lmr_prog=lmr

    if [ "$COMP_CWORD" -eq 1 ]; then
        _lmr_offer < <(_lmr_commands; _lmr_options)
        return 0
    fi
    local top=${COMP_WORDS[1]}
    if [ "$top" != camera ]; then
        if _lmr_value_options "$top" | grep -qxF -- "$prev"; then
            _lmr_option_value "$prev"
            return 0
        fi
        case "$cur" in
            -*) _lmr_offer < <(_lmr_options "$top"); return 0 ;;
        esac
        # The first word that is not an option or an option's value.
        local i n=0 values
        values=$(_lmr_value_options "$top")
        for ((i = 2; i < COMP_CWORD; i++)); do
            case "${COMP_WORDS[i]}" in
                -*) printf '%s\n' "$values" | grep -qxF -- "${COMP_WORDS[i]}" && ((i++)) ;;
                *) ((n++)) ;;
            esac
        done
        case "$top" in
            rotate)
                if [ "$n" -eq 0 ]; then
                    _lmr_offer < <(_lmr_positional_values TURN rotate)
                else
                    _lmr_pictures
                fi ;;
            info) _lmr_pictures ;;
            convert) if [ "$n" -eq 0 ]; then _lmr_pictures; else _lmr_files; fi ;;
        esac
        return 0
    fi

    # lmr camera: the camera's own options anywhere, then commands, each with
    # its options and arguments.
    local command="" i args=0 word camera_values command_values=""
    camera_values=$(_lmr_value_options camera)
    local commands
    commands=$(_lmr_commands camera)
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if printf '%s\n' "$camera_values" "$command_values" | grep -qxF -- "$word"; then
            ((i++))
        elif [ "${word#-}" = "$word" ] && printf '%s\n' "$commands" | grep -qxF -- "$word"; then
            command=$word
            args=0
            command_values=$(_lmr_value_options camera "$command")
        elif [ "${word#-}" = "$word" ]; then
            ((args++))
        fi
    done
    if printf '%s\n' "$camera_values" "$command_values" | grep -qxF -- "$prev"; then
        _lmr_option_value "$prev"
        return 0
    fi
    case "$cur" in
        -*)
            _lmr_offer < <(_lmr_options camera; [ -n "$command" ] && _lmr_options camera "$command")
            return 0 ;;
    esac
    case "$command" in
        "") _lmr_offer <<<"$commands" ;;
        get-all | sync)
            # The folder, and nothing after it.
            [ "$args" -eq 0 ] && _lmr_folders ;;
        put) _lmr_pictures ;;
        protect) [ "$args" -gt 0 ] && _lmr_offer < <(printf '%s\n' on off) ;;
        lcd) [ "$args" -eq 0 ] && _lmr_offer < <(printf '%s\n' 0 1) ;;
        *)
            # Picture numbers are the user's; the next command may follow.
            _lmr_offer <<<"$commands" ;;
    esac
    return 0
}
complete -F _lmr lmr
