# bash completion for pelloran-cli: commands, options, PNG files, and the keys of the file
# already named (pelloran-cli keys FILE prints them, one a line). A key is offered quoted, so
# that one with spaces, quotes or a '$' arrives as one word, and after -- when it begins
# with '-', so that it is not taken for an option.

# The word as the command will receive it, for the usual quotings ('...', "...", \x); in REPLY.
_pelloran_cli_dequote() {
    local word=$1 out= i
    case $word in
    \'*) word=${word#\'}; REPLY=${word%\'}; return ;;
    \"*) word=${word#\"}; word=${word%\"} ;;
    esac
    for ((i = 0; i < ${#word}; i++)); do
        if [[ ${word:i:1} == \\ ]]; then
            ((i++))
        fi
        out+=${word:i:1}
    done
    REPLY=$out
}

# Adds to COMPREPLY the keys of file $1 that begin with the word $2, quoted; $3 is set when
# -- has already ended the options.
_pelloran_cli_keys() {
    local file key quoted
    _pelloran_cli_dequote "$1"
    file=${REPLY/#\~/$HOME}
    _pelloran_cli_dequote "$2"
    local cur=$REPLY
    while IFS= read -r key; do
        [[ $key == "$cur"* ]] || continue
        printf -v quoted %q "$key"
        [[ $key == -* && -z $3 ]] && quoted="-- $quoted"
        COMPREPLY+=("$quoted")
    done < <(pelloran-cli keys -- "$file" 2>/dev/null)
}

_pelloran_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local commands="list get set delete copy strip import display help"
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    local command=${COMP_WORDS[1]}

    # The operands before the word being completed, as pelloran-cli will parse them.
    local operands=() ended= value_of= word i
    for ((i = 2; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [ -n "$value_of" ]; then
            value_of=
        elif [ -z "$ended" ] && [ "$word" = -- ]; then
            ended=1
        elif [ -z "$ended" ] && [[ $word == -?* ]]; then
            [[ $command == strip && ($word == --keep || $word == -k) ]] && value_of=$word
        else
            operands+=("$word")
        fi
    done
    local count=${#operands[@]}

    # Which keys fit here: those of the file named by operand $key_file, if any.
    local key_file=
    case $command in
    get | set | delete) [ "$count" -eq 1 ] && key_file=0 ;;
    copy) [ "$count" -ge 2 ] && key_file=0 ;;
    esac
    if [ -n "$value_of" ]; then  # strip --keep KEY: the keys of the first file
        [ "$count" -ge 1 ] && _pelloran_cli_keys "${operands[0]}" "$cur" "$ended"
        return
    fi
    if [ -z "$ended" ] && [[ $cur == -* ]]; then
        local options="--help --"
        [ "$command" = strip ] && options="--keep $options"
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        [ -n "$key_file" ] && _pelloran_cli_keys "${operands[$key_file]}" "$cur" "$ended"
        return
    fi
    if [ -n "$key_file" ]; then
        _pelloran_cli_keys "${operands[$key_file]}" "$cur" "$ended"
        return
    fi
    case $command in
    help)
        [ "$count" -eq 0 ] && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return ;;
    display) return ;;
    get | set | delete | import) [ "$count" -ge 1 ] && return ;;
    esac
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -X '!*.[pP][nN][gG]' -- "$cur") $(compgen -d -- "$cur"))
}
complete -F _pelloran_cli pelloran-cli
