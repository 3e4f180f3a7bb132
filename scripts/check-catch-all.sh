#!/usr/bin/env bash
# Fails when a `catch (...)` swallows what it catches.
#
# The error rule (docs/porting-notes.md, Errors): an allocation failure
# (std::bad_alloc) is never swallowed. A `catch (...)` handler passes when
#   - its body rethrows (`throw;`) or hands the exception on
#     (`std::current_exception()`, as the task machinery does), or
#   - an earlier handler of the same try lets std::bad_alloc through
#     (`catch (const std::bad_alloc&) { ... throw; }`).
# The few that must stay otherwise are counted per file, each file with its
# reason, in scripts/check-catch-all.allow, one a line:
#   <file> <number of such handlers>  # reason
# A file with more handlers than listed fails (a new one was added), and so
# does an entry without a reason or one listing more than the file holds, so
# the list only shrinks.
#
#   scripts/check-catch-all.sh [source root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
allow=scripts/check-catch-all.allow
[ -f "$allow" ] || allow=/dev/null

found=$(mktemp)

# The source files that hold a catch-all at all.
sources=$(mktemp)
trap 'rm -f "$found" "$sources"' EXIT
git ls-files -co --exclude-standard -- platform core GUI Umbrel vexa program |
  grep -E '\.(h|hpp|hxx|inl|c|cc|cpp|cxx)$' |
  { while IFS= read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done; } |
  { xargs -r -d '\n' grep -l -E 'catch[[:space:]]*\([[:space:]]*\.\.\.' -- || true; } >"$sources"

<"$sources" xargs -r -d '\n' awk '
    # The file as one text without comments, string and character literals,
    # so that braces and words inside them do not count.
    function clean(line) {
      gsub(/\\\\/, "", line)
      gsub(/\\"/, "", line)
      gsub(/"[^"]*"/, "\"\"", line)
      gsub(/\x27[^\x27]\x27|\x27\\.[^\x27]*\x27/, "\x27 \x27", line)
      gsub(/\/\*([^*]|\*+[^*\/])*\*+\//, " ", line)
      if (incomment) {
        if ((i = index(line, "*/")) == 0) return ""
        line = substr(line, i + 2); incomment = 0
      }
      if ((i = index(line, "/*")) > 0) { line = substr(line, 1, i - 1); incomment = 1 }
      sub(/\/\/.*$/, "", line)
      return line
    }
    # Index of the character closing the bracket that opens at `at`.
    function closing(at, open, shut,    depth, k, c) {
      depth = 0
      for (k = at; k <= len; k++) {
        c = substr(text, k, 1)
        if (c == open) depth++
        else if (c == shut && --depth == 0) return k
      }
      return 0
    }
    function skipspace(k) {
      while (k <= len && substr(text, k, 1) ~ /[ \t\n\r]/) k++
      return k
    }
    function report(file,    n, k, j, s, p, b, e, c, rest, bad, gap, letsThrough) {
      len = length(text)
      n = 0; k = 1
      while ((j = index(substr(text, k), "catch")) > 0) {
        s = k + j - 1; k = s + 5
        if (s > 1 && substr(text, s - 1, 1) ~ /[A-Za-z0-9_]/) continue
        if (substr(text, s + 5, 1) ~ /[A-Za-z0-9_]/) continue
        p = skipspace(s + 5)
        if (substr(text, p, 1) != "(") continue
        c = closing(p, "(", ")"); if (!c) continue
        b = skipspace(c + 1)
        if (substr(text, b, 1) != "{") continue
        e = closing(b, "{", "}"); if (!e) continue
        n++
        hs[n] = s; he[n] = e
        param[n] = substr(text, p + 1, c - p - 1)
        body[n] = substr(text, b + 1, e - b - 1)
      }
      bad = 0
      for (j = 1; j <= n; j++) {
        rethrows = body[j] ~ /(^|[^A-Za-z0-9_])throw[ \t\n\r]*;/ || body[j] ~ /current_exception/
        # The handler just before this one in the same try, if any.
        prev = 0
        for (k = 1; k <= n; k++) {
          if (k == j || he[k] >= hs[j]) continue
          gap = substr(text, he[k] + 1, hs[j] - he[k] - 1)
          if (gap ~ /^[ \t\n\r]*$/) prev = k
        }
        letsThrough[j] = (param[j] ~ /bad_alloc/ && rethrows) || (prev && letsThrough[prev])
        if (param[j] ~ /^[ \t\n\r]*\.\.\.[ \t\n\r]*$/ && !rethrows && !(prev && letsThrough[prev])) {
          bad++
          pre = substr(text, 1, hs[j])
          where = where (bad > 1 ? "," : "") (gsub(/\n/, "\n", pre) + 1)
        }
      }
      delete letsThrough
      if (bad) print file, bad, where
      where = ""
    }
    FNR == 1 {
      if (NR > 1) report(current)
      current = FILENAME; text = ""; incomment = 0
    }
    { text = text clean($0) "\n" }
    END { if (NR) report(current) }
  ' >"$found"

status=0
# Entries of the allow list: file, count, reason.
awk -v found="$found" '
  BEGIN {
    while ((getline line < found) > 0) { split(line, f, " "); have[f[1]] = f[2]; lines[f[1]] = f[3] }
  }
  /^[[:space:]]*(#|$)/ { next }
  {
    file = $1; count = $2
    reason = $0; sub(/^[^#]*#?/, "", reason); gsub(/^[[:space:]]+|[[:space:]]+$/, "", reason)
    if (index($0, "#") == 0 || reason == "") {
      printf "check-catch-all: %s is listed without a reason\n", file; bad = 1
    }
    if (!(file in have) || have[file] + 0 < count + 0) {
      printf "check-catch-all: %s is listed with %s handler(s) but holds %d: shorten the entry\n", file, count, have[file] + 0
      bad = 1
    }
    listed[file] = count
  }
  END {
    for (file in have) {
      if (have[file] + 0 > listed[file] + 0) {
        printf "check-catch-all: %s (lines %s): %d catch (...) handler(s) swallow std::bad_alloc (%d listed); rethrow it first or list the file with a reason\n", file, lines[file], have[file], listed[file] + 0
        bad = 1
      }
    }
    exit bad
  }
' "$allow" || status=1

if [ "$status" -eq 0 ]; then echo "catch-all check: passed"; fi
exit "$status"
