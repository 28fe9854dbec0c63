# Sourced by scripts/test. After a failed run, prints the first failure lines
# of each failing test again, last: a log that keeps only the end of the
# output (as CI's does) then still says why a test failed.
#   velquor_failure_digest <build dir>
velquor_failure_digest() {
  local tmp=$1/Testing/Temporary
  [ -s "$tmp/LastTestsFailed.log" ] && [ -e "$tmp/LastTest.log" ] || return 0
  echo
  echo "Why the failing tests failed (first lines of each):"
  cut -d: -f2- "$tmp/LastTestsFailed.log" | while read -r name; do
    echo "== $name"
    awk -v name="$name" '
      $0 ~ "^[0-9]+/[0-9]+ Test: " && $3 == name { inside = 1; next }
      inside && /^<end of output>$/ { exit }
      inside && /: Failure$|FAIL! |^\[  FAILED  \] [^ ]+\.[^ ]+ \(|Sanitizer|runtime error|terminate called|what\(\):|Assertion|Segmentation|Aborted|Timeout|Test timeout/ {
        if (left <= 0) left = 4
      }
      inside && left > 0 { print "   " substr($0, 1, 200); left--; if (++shown >= 16) exit }
    ' "$tmp/LastTest.log"
  done
}
