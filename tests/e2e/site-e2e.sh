# shellcheck shell=bash
# Shared by run-e2e (Chromium) and run-e2e-firefox: serves a fresh copy of
# the demo publication with Apache on a free port of 127.0.0.1 for one
# browser run. Source it, then:
#
#   e2e_start_site BIN_DIR ARTIFACT_DIR HINT   Apache up, KW_* exported
#                                              (KW_BASE the editor, KW_PUBLISHED
#                                              the published pages' origin)
#   node --test ...                            the browser steps
#   e2e_finish RC                              exits with RC, or 1 when a
#                                              program reported a sanitizer error
#
# HINT is what to do about a missing dependency. Apache's logs are copied to
# ARTIFACT_DIR and the fixture is removed when the calling script exits.

e2e_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

e2e_fail() { echo "e2e: $*" >&2; exit 1; }

e2e_start_site() {
  local bin=$1 artifacts=$2 need=$3 prog port
  for prog in run workspace save copy remove; do
    [ -x "$bin/en/$prog" ] || e2e_fail "$bin/en/$prog is not built"
    [ -x "$bin/cs/$prog" ] || e2e_fail "$bin/cs/$prog is not built"
  done

  # shellcheck source=../../scripts/lib/site.sh
  . "$e2e_root/scripts/lib/site.sh"
  site_find_httpd || e2e_fail "Apache httpd is missing: $need"

  mkdir -p "$artifacts"
  rm -f "$artifacts"/*.png
  E2E_ARTIFACTS=$artifacts
  # The fixture lives under /tmp so that Apache's children (www-data when the
  # test runs as root) reach it whatever the build directory's parents allow.
  E2E_STATE=$(mktemp -d /tmp/korvane-e2e.XXXXXX) || e2e_fail "cannot create a state directory"
  chmod 755 "$E2E_STATE"
  trap e2e_cleanup EXIT

  site_layout "$E2E_STATE" "$bin" reset || e2e_fail "cannot lay out the publication"
  # shellcheck source=../../scripts/lib/toolbox.sh
  . "$e2e_root/scripts/lib/toolbox.sh"
  toolbox_layout "$E2E_STATE" reset || e2e_fail "cannot lay out the toolbox"
  port=$(site_free_port $((20000 + RANDOM % 20000))) || e2e_fail "no free port"
  site_write_conf "$E2E_STATE" "$port" || e2e_fail "cannot configure Apache"
  site_publish_url "$E2E_STATE" "$SITE_PUBLISHED_URL" >/dev/null || e2e_fail "cannot set the publication's URL"
  site_generate "$E2E_STATE" anna || e2e_fail "cannot generate the publication's pages"
  site_start "$E2E_STATE" || e2e_fail "Apache did not start"

  export KW_BASE="http://127.0.0.1:$port"
  # The published pages' own origin.
  export KW_PUBLISHED="http://127.0.0.1:$SITE_PUBLISHED_PORT"
  export KW_STATE="$E2E_STATE"
  export KW_ARTIFACTS="$artifacts"
  export KW_RUNTIME_USER="$SITE_USER"
}

e2e_cleanup() {
  site_stop
  if [ -d "$E2E_STATE/httpd/logs" ]; then
    cp "$E2E_STATE/httpd/logs/error.log" "$E2E_ARTIFACTS/httpd-error.log" 2>/dev/null
    cp "$E2E_STATE/httpd/logs/access.log" "$E2E_ARTIFACTS/httpd-access.log" 2>/dev/null
  fi
  rm -rf "$E2E_STATE"
}

e2e_finish() {
  local rc=$1
  # Programs built with the sanitizers report on stderr, which Apache logs.
  if grep -E 'Sanitizer|runtime error:' "$E2E_STATE/httpd/logs/error.log" >&2; then
    echo "e2e: a program reported a sanitizer error (see above)" >&2
    rc=1
  fi
  exit "$rc"
}
