#!/usr/bin/env bash
# Runs every golden case: run_cases.sh BINARY E2E_DIR WORK_DIR [NAME_PATTERN]
#
# A case is a folder under E2E_DIR/cases holding
#   args             the arguments, one per line (an empty file: no arguments)
#   twin             optional: a second argument list, one per line, that must
#                    give the very same streams, status and files (a long
#                    option against its classic twin); it runs first
#   setup            optional executable, run in the case's work folder first
#   expected/status  the exit status
#   expected/stdout, expected/stderr   the two streams (a missing file: empty)
#   expected/FILE    any other file: compared with FILE as the run left it
#   reopen           optional "FROM TO": the first opening of the file FROM
#                    opens it, every later one opens TO instead, so that a
#                    regular file changes between the program's two readings
#                    (needs GADRIN_E2E_SHIM, the path of the preload library
#                    built from reopen_shim.c)
# and any input files. The case is copied to WORK_DIR/NAME, with E2E_DIR/data
# linked in as data/, and the binary runs there with no input on stdin. Its
# streams and status are kept in WORK_DIR/NAME.out for inspection.
set -u
binary=$(realpath "$1")
e2e=$(realpath "$2")
work=$3
pattern=${4:-*}
mkdir -p "$work"
work=$(realpath "$work")

pass=0
failed=()

# Runs the case in $case_dir with the argument list in file $1, in $run, and
# appends what differs from the expected files to $problems.
run_and_compare() {
  local args_file=$1 stream expected file
  rm -rf "$run" "$out"
  mkdir -p "$run" "$out"
  (cd "$case_dir" && find . -mindepth 1 -maxdepth 1 ! -name expected ! -name args ! -name twin \
      ! -name setup -exec cp -R {} "$run/" \;)
  ln -s "$e2e/data" "$run/data"
  args=()
  if [ -s "$args_file" ]; then
    mapfile -t args < "$args_file"
  fi
  if [ -x "$case_dir/setup" ]; then
    (cd "$run" && "$case_dir/setup") || { problems+=$'\n'"--- setup failed"; return; }
  fi
  local preload=()
  if [ -f "$case_dir/reopen" ]; then
    if [ -z "${GADRIN_E2E_SHIM:-}" ]; then
      problems+=$'\n'"--- GADRIN_E2E_SHIM not set"
      return
    fi
    local from to
    read -r from to <"$case_dir/reopen"
    preload=(env LD_PRELOAD="$GADRIN_E2E_SHIM" E2E_REOPEN_FROM="$from" E2E_REOPEN_TO="$to"
             ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0")
  fi
  (cd "$run" && timeout 300 "${preload[@]}" "$binary" "${args[@]}" </dev/null >"$out/stdout" 2>"$out/stderr")
  echo $? >"$out/status"

  local label=""
  [ "$(basename "$args_file")" = twin ] && label=" (twin arguments: ${args[*]-})"
  for stream in stdout stderr; do
    expected="$case_dir/expected/$stream"
    [ -f "$expected" ] || expected=/dev/null
    if ! cmp -s "$expected" "$out/$stream"; then
      problems+=$'\n'"--- $stream differs$label:"$'\n'"$(diff -a -u "$expected" "$out/$stream" | head -40)"
    fi
  done
  if ! cmp -s "$case_dir/expected/status" "$out/status"; then
    problems+=$'\n'"--- status$label: expected $(cat "$case_dir/expected/status" 2>/dev/null), got $(cat "$out/status")"
  fi
  for expected in "$case_dir"/expected/*; do
    file=$(basename "$expected")
    case "$file" in stdout|stderr|status) continue ;; esac
    if [ ! -f "$run/$file" ]; then
      problems+=$'\n'"--- $file was not written$label"
    elif ! cmp -s "$expected" "$run/$file"; then
      problems+=$'\n'"--- $file differs$label:"$'\n'"$(diff -a -u "$expected" "$run/$file" | head -40)"
    fi
  done
}

for case_dir in "$e2e"/cases/$pattern/; do
  [ -d "$case_dir" ] || continue
  name=$(basename "$case_dir")
  run="$work/$name"
  out="$work/$name.out"
  problems=""
  if [ -f "$case_dir/twin" ]; then
    run_and_compare "$case_dir/twin"
  fi
  run_and_compare "$case_dir/args"

  if [ -z "$problems" ]; then
    pass=$((pass + 1))
  else
    failed+=("$name")
    echo "FAIL $name (args: ${args[*]-})$problems"
    echo
  fi
done

echo "e2e: $pass passed, ${#failed[@]} failed"
for name in "${failed[@]}"; do echo "  failed: $name"; done
[ ${#failed[@]} -eq 0 ]
