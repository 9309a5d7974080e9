# bash completion for pelloran-cli: commands, PNG files, and for get, set and delete the
# keys of the file already named (pelloran-cli keys FILE prints them, one a line).
_pelloran_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local commands="list get set delete copy strip import diff display help"
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local command=${COMP_WORDS[1]}
    case $command in
    help)
        [ "$COMP_CWORD" -eq 2 ] && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return ;;
    display)
        return ;;
    get | set | delete)
        if [ "$COMP_CWORD" -eq 3 ]; then
            local file=${COMP_WORDS[2]}
            file=${file/#\~/$HOME}
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(pelloran-cli keys "$file" 2>/dev/null)" -- "$cur"))
            return
        fi
        [ "$COMP_CWORD" -gt 3 ] && return ;;
    strip)
        if [ "${COMP_WORDS[COMP_CWORD - 1]}" = --keep ]; then
            return
        fi ;;
    esac
    # The options for many files and for writing, by command.
    local many=""
    case $command in
    list) many="--recursive --jobs --quiet" ;;
    strip) many="--keep --recursive --jobs --quiet --preserve-time" ;;
    diff) many="--keys --recursive --jobs --quiet" ;;
    import) many="--files --jobs --quiet --preserve-time" ;;
    set | delete | copy) many="--preserve-time" ;;
    esac
    case ${COMP_WORDS[COMP_CWORD - 1]} in
    -j | --jobs) return ;;
    esac
    if [[ -n $many && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$many" -- "$cur"))
        return
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -X '!*.[pP][nN][gG]' -- "$cur") $(compgen -d -- "$cur"))
}
complete -F _pelloran_cli pelloran-cli
