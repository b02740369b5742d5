# bash completion for f-vorn: the commands, each command's options, and
# directories or files for its arguments.

_f_vorn() {
    local cur prev cmd i
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()

    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "export import answers check reindex --help --version" -- "$cur"))
        return 0
    fi
    cmd=${COMP_WORDS[1]}

    # Options and the kind of each positional argument (d a directory, f a file).
    local options args
    case $cmd in
        export)  options="--suppress-living --county-suffix --classic --force --submitter --help"; args="d f" ;;
        import)  options="--underscores --strip-bangs --answers --ignore-unmatched --title-placement --append --help"; args="f d" ;;
        answers) options="--underscores --help"; args="f" ;;
        check)   options="--help"; args="d" ;;
        reindex) options="--help"; args="d" ;;
        *) return 0 ;;
    esac

    # "--answers=FILE": bash splits the word at the "=".
    if [ "$cur" = "=" ]; then
        cur=
    elif [ "$prev" = "=" ] && [ "$COMP_CWORD" -gt 2 ]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi
    case $prev in
        --answers|--submitter)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return 0 ;;
        --title-placement)
            COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur"))
            return 0 ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return 0
    fi

    # Which positional argument this word is: the words before it that are
    # neither options nor the values of --answers, --submitter and
    # --title-placement.
    local n=0 ended=0
    for ((i = 2; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --) ended=1 ;;
            --answers|--submitter|--title-placement)
                if [ $ended -eq 1 ]; then
                    n=$((n + 1))
                else
                    # Its value: the next word, or the one after the "=".
                    i=$((i + 1))
                    [ "${COMP_WORDS[i]}" = "=" ] && i=$((i + 1))
                fi ;;
            -?*) [ $ended -eq 1 ] && n=$((n + 1)) ;;
            *) n=$((n + 1)) ;;
        esac
    done
    local kinds=($args)
    [ "$n" -lt ${#kinds[@]} ] || return 0
    compopt -o filenames 2>/dev/null
    if [ "${kinds[n]}" = d ]; then
        COMPREPLY=($(compgen -d -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    return 0
}
complete -F _f_vorn f-vorn
