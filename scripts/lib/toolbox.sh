# shellcheck shell=bash
# Shared by scripts/serve and the end-to-end tests: lays out the example
# toolbox tree beside the editor in a state directory, with toolbox programs
# of its own. Source scripts/lib/site.sh first, and call toolbox_layout after
# site_layout (it needs SITE_USER) and before site_write_conf (which then
# serves the programs).
#
# The toolbox reads quor.conf from the system configuration directory fixed
# when it is built, so the served copies are built with that directory set to
# the state directory's quor-etc/: serving the demo never reads or changes
# anything under /etc.
#
# State directory layout (added to site.sh's):
#   quorvandile/             the toolbox tree (Config, Templates, Content,
#                            Script), copied from examples/toolbox
#   quor-etc/quor.conf       its installation settings
#   toolbox-build/           the build of the served copies
#   cgi-bin/toolbox/         pagegen and confmake, behind the editor's login
#   quor-bin/confval         the command-line tool, not served
#   httpd/toolbox.conf       the Apache lines that serve cgi-bin/toolbox

# toolbox_build STATE: (re)builds pagegen, confmake and confval for STATE.
toolbox_build() {
  local state=$1 build=$1/toolbox-build
  cmake -S "$site_root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF \
        -DKORVANE_SYSCONFDIR="$state/quor-etc" >"$state/toolbox-build.log" 2>&1 &&
  cmake --build "$build" -j"$(nproc 2>/dev/null || echo 4)" --target pagegen confmake confval \
        >>"$state/toolbox-build.log" 2>&1 || {
    tail -n 30 "$state/toolbox-build.log" >&2
    site_die "the toolbox programs for $state did not build (see $state/toolbox-build.log)"
    return 1
  }
}

# toolbox_layout STATE [reset] [nobuild]
#   The tree is copied from examples/toolbox only when STATE has none yet, or
#   with "reset"; programs, quor.conf and the Apache lines are refreshed
#   every time.
toolbox_layout() {
  local state=$1 reset=${2:-} nobuild=${3:-} prog
  SITE_TOOLBOX_TREE=$state/quorvandile
  if [ "$nobuild" != nobuild ]; then
    toolbox_build "$state" || return 1
  fi
  for prog in pagegen confmake confval; do
    [ -x "$state/toolbox-build/bin/$prog" ] ||
      { site_die "$state/toolbox-build/bin/$prog is missing (build it: run without --no-build)"; return 1; }
  done

  if [ "$reset" = reset ]; then
    rm -rf "$SITE_TOOLBOX_TREE"
  fi
  if [ ! -d "$SITE_TOOLBOX_TREE" ]; then
    cp -R "$site_root/examples/toolbox" "$SITE_TOOLBOX_TREE" || return 1
  fi

  mkdir -p "$state/quor-etc"
  cat > "$state/quor-etc/quor.conf" <<EOF
@DEFAULT
{
QuorPath: $SITE_TOOLBOX_TREE
ImagesURL: /KorvaneResource
Separator: |
CommentChar: #
}
EOF
  chmod 644 "$state/quor-etc/quor.conf"

  rm -rf "$state/cgi-bin/toolbox" "$state/quor-bin"
  mkdir -p "$state/cgi-bin/toolbox" "$state/quor-bin"
  cp "$state/toolbox-build/bin/pagegen" "$state/toolbox-build/bin/confmake" "$state/cgi-bin/toolbox/" || return 1
  cp "$state/toolbox-build/bin/confval" "$state/quor-bin/" || return 1
  chmod -R a+rX "$state/cgi-bin/toolbox" "$state/quor-bin" "$SITE_TOOLBOX_TREE"

  # The web server's user writes the module files, the module lists and the
  # generated files; the templates and the scripts stay out of its reach.
  if [ "$SITE_USER" != "$(id -un)" ]; then
    chown -R "$SITE_USER:" "$SITE_TOOLBOX_TREE/Config" "$SITE_TOOLBOX_TREE/Content" || return 1
  fi

  mkdir -p "$state/httpd"
  cat > "$state/httpd/toolbox.conf" <<EOF
# The toolbox's CGI programs; <Directory "$state/cgi-bin"> asks for the
# editor's login.
ScriptAlias /cgi-bin/toolbox/ "$state/cgi-bin/toolbox/"
EOF
}
