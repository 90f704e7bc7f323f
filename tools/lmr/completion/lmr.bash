# bash completion for lmr
_lmr() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    local tops="camera info convert rotate version --version --help"
    local cameras="status detect list info get get-all sync take erase erase-all protect lcd settings put"
    if [ "$cword" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$tops" -- "$cur"))
        return
    fi
    case "$prev" in
        -p | --port)
            COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8 9 COM1 COM2 COM3 COM4" -- "$cur")
                $(compgen -f -- "${cur:-/dev/tty}"))
            return ;;
        --baud)
            COMPREPLY=($(compgen -W "9600 19200 38400 57600 115200 230400" -- "$cur"))
            return ;;
        -o | --output | -d | --dir)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --set)
            COMPREPLY=($(compgen -W "setting1= setting2= setting3= setting6= setting7= setting22= setting33= setting71=" -- "$cur"))
            compopt -o nospace 2>/dev/null
            return ;;
        --mode | --filename) return ;;
    esac
    case "${words[1]}" in
        camera)
            local opts="-p --port --baud --json --help"
            case "$cur" in
                -*)
                    opts+=" -o --output -d --dir --filename --thumbnail --thumbnails --new"
                    opts+=" --skip-existing --memory --mode --set"
                    COMPREPLY=($(compgen -W "$opts" -- "$cur")) ;;
                *) COMPREPLY=($(compgen -W "$cameras on off" -- "$cur") $(compgen -f -- "$cur")) ;;
            esac ;;
        rotate)
            if [ "$cword" -eq 2 ]; then
                COMPREPLY=($(compgen -W "0 90 180 270" -- "$cur"))
            else
                COMPREPLY=($(compgen -W "-o --output --trim --preserve" -- "$cur") $(compgen -f -X '!*.@(jpg|jpeg|JPG|JPEG)' -- "$cur"))
            fi ;;
        info | convert)
            COMPREPLY=($(compgen -W "--json --memory --help" -- "$cur") $(compgen -f -- "$cur")) ;;
    esac
}
complete -F _lmr lmr
