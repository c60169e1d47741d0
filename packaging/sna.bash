# Bash completion for sna: its commands and their options, the operator type
# names (any case, as sna takes them) and the parameter names that --set
# takes for the operator on the line, followed by '='. Everything is asked of
# the sna being completed (its --help, `list` and `describe`), so that the
# completion follows the plug-in it loads (--plugin on the line is honoured).

# _sna_ask WORDS... : runs the sna of the line with its --plugin, if any.
_sna_ask()
{
    local sna="${COMP_WORDS[0]/#\~/$HOME}" i plugin=()
    for ((i = 1; i < ${#COMP_WORDS[@]} - 1; i++)); do
        [ "${COMP_WORDS[i]}" = --plugin ] && plugin=(--plugin "${COMP_WORDS[i + 1]/#\~/$HOME}")
    done
    "$sna" "${plugin[@]}" "$@" 2>/dev/null
}

# The options of a help text, one per line; value options end in ' ='.
_sna_options()
{
    _sna_ask "$@" --help | awk '/^  -/ {
        n = split($1, names, ",")
        value = ($2 ~ /^[A-Z]+$/) ? " =" : ""
        for (i = 1; i <= n; i++) print names[i] value
    }'
}

_sna_commands() { _sna_ask --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }'; }
_sna_operators() { _sna_ask list | awk '/^[0-9]/ { print $2 }'; }

# The parameter names of an operator: the first column of describe's
# parameter table (between its heading line and the blank line after it).
_sna_parameters()
{
    _sna_ask describe "$1" | awk '/^Parameters/ { on = 1; getline; next } on && NF == 0 { exit } on { print $1 }'
}

# _sna_reply_prefix CUR WORDS... : COMPREPLY = the words that start with CUR,
# compared without case.
_sna_reply_prefix()
{
    local cur="${1,,}" w
    shift
    COMPREPLY=()
    for w in "$@"; do
        [[ "${w,,}" == "$cur"* ]] && COMPREPLY+=("$w")
    done
}

_sna()
{
    local cur="${COMP_WORDS[COMP_CWORD]}" prev="" command="" operator="" i w
    [ "$COMP_CWORD" -gt 0 ] && prev="${COMP_WORDS[COMP_CWORD - 1]}"
    local -a commands global_options options value_options
    mapfile -t commands < <(_sna_commands)
    mapfile -t global_options < <(_sna_options)

    # The command and operator on the line: the first two words that are
    # neither options nor the values of value options.
    local skip=0 known=("${global_options[@]}")
    for ((i = 1; i < COMP_CWORD; i++)); do
        w="${COMP_WORDS[i]}"
        if ((skip)); then skip=0; continue; fi
        if [[ "$w" == -* ]]; then
            [[ " ${known[*]} " == *" $w ="* ]] && skip=1
        elif [ -z "$command" ]; then
            command="$w"
            mapfile -t options < <(_sna_options "$command")
            known=("${global_options[@]}" "${options[@]}")
        elif [ -z "$operator" ]; then
            operator="$w"
        fi
    done

    if [[ " ${known[*]} " == *" $prev ="* ]]; then
        case "$prev" in
        --set)
            local names=()
            [ -n "$operator" ] && mapfile -t names < <(_sna_parameters "$operator")
            COMPREPLY=($(compgen -S = -W "${names[*]}" -- "$cur"))
            compopt -o nospace 2>/dev/null
            ;;
        --workdir) COMPREPLY=($(compgen -d -- "$cur")) ;;
        --delimiter) COMPREPLY=() ;;
        *) COMPREPLY=($(compgen -f -- "$cur")); compopt -o filenames 2>/dev/null ;;
        esac
        return 0
    fi
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "${known[*]// =/}" -- "$cur"))
    elif [ -z "$command" ]; then
        COMPREPLY=($(compgen -W "${commands[*]}" -- "$cur"))
    elif [ -z "$operator" ]; then
        local operators=()
        mapfile -t operators < <(_sna_operators)
        _sna_reply_prefix "$cur" "${operators[@]}"
    else
        COMPREPLY=()
    fi
    return 0
}
complete -F _sna sna
