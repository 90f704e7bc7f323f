# Types each LINE and a Tab into an interactive zsh with compinit and the
# completions in FPATH_DIR, and writes each line as completed to OUT.
#   zsh -f zsh_complete.zsh FPATH_DIR OUT LINE...
zmodload zsh/zpty || exit 1
local dir=$1 out=$2
shift 2
: >$out
zpty z zsh -f -i || exit 1
zpty -w z "fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z "shown() { print -r -- \"\$BUFFER\" >> ${(q)out}; BUFFER=; }; zle -N shown; bindkey '^X^P' shown"
# Keys are read in order: each line is completed before ^X^P writes it.
local line
for line in "$@"; do
  zpty -w -n z "$line"$'\t'
  zpty -w -n z $'\C-x\C-p'
done
local i
for i in {1..300}; do
  (( $(wc -l <$out) >= $# )) && break
  sleep 0.1
done
zpty -d z
(( $(wc -l <$out) >= $# ))
