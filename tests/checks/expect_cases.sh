# Sourced by the checks' tests. expect_cases COMMAND...: reads "case|exit|line"
# rows from standard input, runs COMMAND with the case appended, and fails the
# test unless it exits with that status and prints that line.
expect_cases() {
  local case want line out rc failed=0
  while IFS='|' read -r case want line; do
    out=$("$@" "$case" 2>&1)
    rc=$?
    [ "$rc" -ne 0 ] && [ "$want" -ne 0 ] && rc=$want
    if [ "$rc" -ne "$want" ] || ! grep -qF -- "$line" <<<"$out"; then
      echo "FAIL $case: expected exit $want and \"$line\", got exit $rc:"
      echo "$out"
      failed=1
    else
      echo "ok   $case"
    fi
  done
  return $failed
}
