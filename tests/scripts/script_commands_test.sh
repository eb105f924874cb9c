#!/usr/bin/env bash
# The scripts in scripts/ and .ci/run call only commands of the packages that
# scripts/setup.sh installs without options; and the check finds a planted
# call of each benchmark peer's command wherever it stands in a script.
set -uo pipefail
top=$1
here=$(dirname "$0")
check=(perl "$here/script_commands.pl" "$top/scripts/setup.sh")
status=0

echo "== The project's scripts"
"${check[@]}" "$top"/scripts/*.sh "$top/.ci/run" || status=1

echo "== A script with planted calls of the benchmark peers"
report=$("${check[@]}" "$here/planted_calls.sh")
planted_status=$?
printf '%s\n' "$report"
if [ $planted_status -eq 0 ]; then
  echo "the check passed a script that calls the benchmark peers' commands"
  status=1
fi
for command in import convert compare identify unpaper ocrmypdf mogrify; do
  if ! grep -q "^FAIL $command " <<<"$report"; then
    echo "the planted call of $command was not reported"
    status=1
  fi
done
if grep -q "^FAIL xwd " <<<"$report"; then
  echo "xwd, which setup.sh installs, was reported"
  status=1
fi
exit $status
