#!/usr/bin/env bash
# Fails when an #include reaches a folder that the including folder may not
# take from, by the table of layers in ARCHITECTURE.md ("| Layer | What it
# is | Takes from |"): the table is the check, the script has no list of
# its own.
#
# Each row names its folders in backquotes in the first column and, in the
# last, what they take from: backquoted folders ("codec/"), single files
# ("load/error.h") and system headers ("<windows.h>", which is then the
# system's even where compat/include/ has one), "nothing", or "every folder
# above" (the folders of all the rows before it). A file belongs to the
# folder of the table that is the longest beginning of its path, and may
# include the files of that folder and what its row lists (the folders of
# one row do not include one another); a file of no folder is not checked,
# nor is an include of one. Each offending include is listed as FILE:LINE
# with what it includes; the exit status is 1 when there is any, 2 when the
# table cannot be read, 0 when every include keeps to it.
#
#   scripts/check-layers.sh [ROOT]     (default: this tree; ROOT/ARCHITECTURE.md)
#
# "name" is looked up beside the file, then from ROOT, then in the include
# folders the build gives (compat/, compat/include/, tests/); <name> counts
# as compat/ when compat/include/ has it (the Win32 headers), else it is the
# system's and not checked. What none of them has (a header the build
# makes) is not checked either.
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"

bad_table() {
  echo "check-layers.sh: ARCHITECTURE.md: $*" >&2
  exit 2
}
[ -f ARCHITECTURE.md ] || bad_table "no such file in $root"

# The table's rows as "FOLDERS|TAKES", each a list of backquoted names.
mapfile -t rows < <(awk -F'|' '
  /^\| *Layer *\| *What it is *\| *Takes from *\|/ { table = 1; next }
  table && /^\|[-| ]+\|$/ { next }
  table && !/^\|/ { exit }
  table { print $2 "|" $(NF - 1) }
' ARCHITECTURE.md)
[ "${#rows[@]}" -gt 0 ] || bad_table "no table \"| Layer | What it is | Takes from |\""

# quoted TEXT: the backquoted names of TEXT, one a line.
quoted() {
  grep -o '`[^`]*`' <<<"$1" | tr -d '`' || true
}

folders=()        # every folder of the table, in its order
declare -A rowOf  # folder -> its row's number
declare -A takes  # row's number -> " name name ... " it may include
for i in "${!rows[@]}"; do
  cell=${rows[$i]#*|}
  own=$(quoted "${rows[$i]%%|*}")
  [ -n "$own" ] || bad_table "row $((i + 1)) names no folder"
  list=" "
  for folder in $own; do
    [[ "$folder" == */ ]] || bad_table "row $((i + 1)): $folder is no folder"
    rowOf[$folder]=$i
  done
  if [[ "$cell" =~ ^[[:space:]]*nothing[[:space:]]*$ ]]; then
    :
  elif [[ "$cell" =~ ^[[:space:]]*every\ folder\ above[[:space:]]*$ ]]; then
    list+="${folders[*]} "
  else
    names=$(quoted "$cell")
    [ -n "$names" ] || bad_table "row $((i + 1)) takes from no name: $cell"
    list+="$(echo $names) "
  fi
  takes[$i]=$list
  folders+=($own)
done

# row PATH: the number of the row of PATH's longest folder, or nothing.
row() {
  local folder best=
  for folder in "${folders[@]}"; do
    [[ "$1" == "$folder"* && ${#folder} -gt ${#best} ]] && best=$folder
  done
  [ -n "$best" ] && echo "${rowOf[$best]} $best"
  return 0
}

# resolve FILE NAME KIND: the included file's path from ROOT, or nothing.
resolve() {
  local dir=${1%/*} name=$2
  if [ "$3" = angle ]; then
    [ -f "compat/include/$name" ] && echo "compat/include/$name"
    return 0
  fi
  local candidate
  for candidate in "$dir/$name" "$name" "compat/$name" "compat/include/$name" "tests/$name"; do
    if [ -f "$candidate" ]; then
      realpath -m --relative-to="$root" "$candidate"
      return 0
    fi
  done
}

found=0
while IFS= read -r file; do
  from=$(row "$file")
  [ -n "$from" ] || continue
  fromRow=${from%% *} fromFolder=${from#* }
  while IFS=: read -r number text; do
    if [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      kind=quoted
    elif [[ "$text" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      kind=angle
    else
      continue
    fi
    name=${BASH_REMATCH[1]}
    target=$(resolve "$file" "$name" "$kind")
    [ -n "$target" ] || continue
    to=$(row "$target")
    [ -n "$to" ] || continue
    toFolder=${to#* }
    list=${takes[$fromRow]}
    [ "$toFolder" = "$fromFolder" ] && continue
    [[ "$list" == *" $toFolder "* || "$list" == *" $target "* ]] && continue
    [[ $kind == angle && "$list" == *" <$name> "* ]] && continue
    echo "$file:$number: includes $target (${fromFolder%/}/ may not include ${toFolder%/}/)"
    found=$((found + 1))
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find "${folders[@]%/}" -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) \
  2>/dev/null | LC_ALL=C sort -u)

if [ "$found" -gt 0 ]; then
  echo "check-layers.sh: $found include(s) against the table of layers" >&2
  exit 1
fi
echo "check-layers.sh: every include keeps to the table of layers"
