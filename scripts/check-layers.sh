#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer.
#
# Layers, lowest first (a layer may include its own and any lower one):
#   0 platform
#   1 core/runtime
#   2 core/model
#   3 core/dispatcher
#   4 networks: core/net core/dwex core/velkin core/tazu core/ft core/p2p
#   5 GUI
# vexa/api/voip.h (the call library's exported interface) counts as layer 0.
# The call library's own folders stand on the platform, lowest first:
#   vexa/system vexa/sockets vexa/media vexa/h264 vexa/engine vexa/transport
#   vexa/call vexa/api
# and none of core/ or GUI/ may include them (only vexa/api/voip.h). The
# media-engine substrate's headers may be included only by vexa/engine and
# the ICE core of vexa/transport (vexa/transport/ice*).
# tests/, bench/, Umbrel/, program/ and the files at the top of vexa/ (the
# library's exports) may include anything and are not checked; a library
# that includes one of them points up as well. A new folder of core/ or vexa/
# must be added to the table below before it passes.
#
# The few includes that must stay for now are listed, each with its reason,
# in scripts/check-layers.allow, one a line:
#   <including file> <included path>  # reason
# An entry without a reason, or one that no longer matches an upward include,
# fails the check too, so the list only shrinks.
#
#   scripts/check-layers.sh [source root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
allow=scripts/check-layers.allow
[ -f "$allow" ] || allow=/dev/null

status=0
git ls-files -co --exclude-standard -- platform core GUI vexa |
  grep -E '\.(h|hpp|hxx|inl|c|cc|cpp|cxx)$' |
  { while IFS= read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done; } |
  xargs -r -d '\n' awk -v allow="$allow" '
    function layer(p) {
      if (p ~ /^platform\//) return 0
      if (p ~ /^core\/runtime\//) return 1
      if (p ~ /^core\/model\//) return 2
      if (p ~ /^core\/dispatcher\//) return 3
      if (p ~ /^core\/(net|dwex|velkin|tazu|ft|p2p)\//) return 4
      if (p ~ /^core\//) return "?"
      if (p ~ /^GUI\//) return 5
      # The exported interface of the call library: plain declarations over
      # the object model of the platform; the call engine is built against it.
      if (p == "vexa/api/voip.h") return 0
      # The own folders of the call library, between the platform and the core.
      if (p ~ /^vexa\/system\//) return 0.1
      if (p ~ /^vexa\/sockets\//) return 0.2
      if (p ~ /^vexa\/media\//) return 0.3
      if (p ~ /^vexa\/h264\//) return 0.4
      if (p ~ /^vexa\/engine\//) return 0.5
      if (p ~ /^vexa\/transport\//) return 0.6
      if (p ~ /^vexa\/call\//) return 0.7
      if (p ~ /^vexa\/api\//) return 0.8
      if (p ~ /^vexa\/[A-Za-z0-9_.-]+$/) return 9
      if (p ~ /^vexa\//) return "?"
      if (p ~ /^(tests|bench|Umbrel|program)\//) return 9
      return "-"
    }
    # A path relative to the including file, made relative to the root.
    function resolve(file, inc,    n, parts, out, m, i) {
      if (inc ~ /^(platform|core|GUI|tests|bench|Umbrel|vexa|program)\//) return inc
      n = split(file, parts, "/")
      out = ""; m = 0
      for (i = 1; i < n; i++) stack[++m] = parts[i]
      n = split(inc, parts, "/")
      for (i = 1; i <= n; i++) {
        if (parts[i] == "..") { if (m > 0) m-- }
        else if (parts[i] != "." && parts[i] != "") stack[++m] = parts[i]
      }
      for (i = 1; i <= m; i++) out = out (i > 1 ? "/" : "") stack[i]
      return out
    }
    BEGIN {
      bad = 0
      while ((getline line < allow) > 0) {
        entry = line; sub(/#.*/, "", entry)
        n = split(entry, w, /[ \t]+/)
        k = 0; delete f
        for (i = 1; i <= n; i++) if (w[i] != "") f[++k] = w[i]
        if (k == 0) continue
        reason = line
        if (!sub(/^[^#]*#[ \t]*/, "", reason)) reason = ""
        if (k != 2 || reason == "") {
          print "check-layers: allow-list entry needs \"<file> <include>  # reason\": " line > "/dev/stderr"
          bad = 1; continue
        }
        allowed[f[1] " " f[2]] = 0; nallowed++
      }
    }
    FNR == 1 {
      from = layer(FILENAME)
      if (from == "?") {
        print "check-layers: " FILENAME ": folder not in the layer table of scripts/check-layers.sh" > "/dev/stderr"
        bad = 1
      }
    }
    # The substrate (libtgowt-dev) is seen only by the engine facades and the
    # ICE core.
    /^[ \t]*#[ \t]*include[ \t]*["<](api|call|common_audio|common_video|media|modules|p2p|pc|rtc_base|system_wrappers|logging|video|audio|absl|third_party)\// {
      if (FILENAME !~ /^vexa\/(engine\/|transport\/ice)/) {
        inc = $0; sub(/^[^"<]*["<]/, "", inc); sub(/[">].*$/, "", inc)
        print "check-layers: " FILENAME " includes " inc ": only vexa/engine and the ICE core of vexa/transport see the media-engine substrate" > "/dev/stderr"
        up++
      }
      next
    }
    /^[ \t]*#[ \t]*include[ \t]*"/ {
      inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
      inc = resolve(FILENAME, inc)
      to = layer(inc)
      if (from == "?" || to == "-") next
      # The core and the GUI see only the exported interface of the call library.
      if (to + 0 > 0 && to + 0 < 1 && from + 0 >= 1 && from + 0 < 9) {
        key = FILENAME " " inc
        if (key in allowed) { allowed[key] = 1; next }
        print "check-layers: " FILENAME " includes " inc ": only vexa/api/voip.h of the call library may be included here" > "/dev/stderr"
        up++; next
      }
      if (to == "?") {
        print "check-layers: " FILENAME " includes " inc ": folder not in the layer table" > "/dev/stderr"
        bad = 1; next
      }
      if (to + 0 <= from + 0) next
      key = FILENAME " " inc
      if (key in allowed) { allowed[key] = 1; next }
      print "check-layers: " FILENAME " includes " inc ", a higher layer" > "/dev/stderr"
      up++
    }
    END {
      for (key in allowed) if (allowed[key] == 0) {
        print "check-layers: allow-list entry no longer needed, remove it: " key > "/dev/stderr"
        bad = 1
      }
      if (up > 0 || bad) {
        print "check-layers: FAILED (" up + 0 " upward include(s) not allowed)" > "/dev/stderr"
        exit 1
      }
      print "check-layers: every include points down or sideways (" nallowed + 0 " allowed exception(s))"
    }' || status=1
exit $status
