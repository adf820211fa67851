# Shared by scripts/serve, scripts/bench-http and the end-to-end tests: lays
# out a served copy of the editor (programs, resources, a publication, an
# htpasswd file) in a state directory and writes an Apache configuration of
# its own for it. Source it; every function reports failures on stderr and
# returns non-zero.
#
# Two origins on 127.0.0.1: the editor's port serves the programs, the
# resources and the start page; a second port (SITE_PUBLISHED_PORT) serves
# the published pages, whose HTML is the authors', so that nothing on them
# can act with the editor's origin.
#
# State directory layout:
#   cgi-bin/en, cgi-bin/cs   copies of the editor's programs, by name, each
#                            with korvane.conf (the programs read it from
#                            their working directory, which Apache sets to
#                            the script's)
#   resources/               the static pages and icons
#   publication/, templates/ the publication being edited
#   htpasswd, htdocs/        logins; the server's own start page
#   httpd/                   httpd.conf, logs, pid file

site_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

site_die() { echo "$*" >&2; return 1; }

# What is installed, by name: a build's bin directory may hold other files,
# and only these programs are ever served (the toolbox's, pagegen and
# confmake, by toolbox_layout in scripts/lib/toolbox.sh).
SITE_EDITOR_PROGRAMS="run workspace save copy remove upload pictures duplicator protect components properties preferences"

# The Apache binary and its module directory.
site_find_httpd() {
  SITE_HTTPD=""
  for b in /usr/sbin/apache2 /usr/sbin/httpd /usr/local/apache2/bin/httpd; do
    [ -x "$b" ] && { SITE_HTTPD=$b; break; }
  done
  [ -n "$SITE_HTTPD" ] || { site_die "Apache httpd not found (Debian package apache2)"; return 1; }
  SITE_MODULES=""
  for d in /usr/lib/apache2/modules /usr/lib64/httpd/modules /usr/lib/httpd/modules \
           /usr/local/apache2/modules; do
    [ -e "$d/mod_cgi.so" ] && { SITE_MODULES=$d; break; }
  done
  [ -n "$SITE_MODULES" ] || { site_die "Apache modules (mod_cgi.so) not found"; return 1; }
  local m
  for m in mpm_prefork cgi alias auth_basic authn_core authn_file authz_core authz_user mime dir; do
    [ -e "$SITE_MODULES/mod_$m.so" ] || { site_die "Apache module mod_$m missing in $SITE_MODULES"; return 1; }
  done
}

# Who the programs run as. Apache started by root runs its children as
# www-data; started by anyone else, it runs them as that user. Either way
# the publication's UID: names that same user, so the programs' switch is a
# no-op that keeps the files writable.
site_runtime_user() {
  if [ "$(id -u)" = 0 ]; then
    id www-data >/dev/null 2>&1 || { site_die "user www-data missing (comes with Debian's apache2)"; return 1; }
    SITE_USER=www-data
  else
    SITE_USER=$(id -un)
  fi
}

# A free TCP port on 127.0.0.1, at or above $1.
site_free_port() {
  local p=${1:-8080}
  while [ "$p" -lt 65000 ]; do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"; return 0
    fi
    p=$((p + 1))
  done
  site_die "no free port found"
}

# site_layout STATE BIN [reset]
#   BIN is a build's bin directory (holding en/ and cs/). The publication
#   and the templates are copied from examples/ only when STATE has none yet,
#   or when the third argument is "reset"; programs, resources and
#   configuration are refreshed every time.
site_layout() {
  local state=$1 bin=$2 reset=${3:-}
  local lang prog
  [ -x "$bin/en/run" ] || { site_die "no built programs in $bin/en (build first)"; return 1; }
  site_runtime_user || return 1
  mkdir -p "$state" || return 1
  chmod 755 "$state"
  state=$(cd "$state" && pwd)
  SITE_STATE=$state

  if [ "$reset" = reset ]; then
    rm -rf "$state/publication" "$state/templates"
  fi
  if [ ! -d "$state/publication" ]; then
    cp -R "$site_root/examples/publication" "$state/publication" || return 1
    rm -rf "$state/templates"
  fi
  if [ ! -d "$state/templates" ]; then
    cp -R "$site_root/examples/templates" "$state/templates" || return 1
  fi

  local resources
  for lang in en cs; do
    rm -rf "$state/cgi-bin/$lang"
    mkdir -p "$state/cgi-bin/$lang"
    for prog in $SITE_EDITOR_PROGRAMS; do
      if [ -f "$bin/$lang/$prog" ] && [ -x "$bin/$lang/$prog" ]; then
        cp "$bin/$lang/$prog" "$state/cgi-bin/$lang/" || return 1
      fi
    done
    # The Czech editor takes the resource pages with their Czech labels.
    resources=/KorvaneResource
    [ "$lang" = cs ] && resources=/KorvaneResource/cs
    sed -e "s|@PUBLICATION@|$state/publication|" \
        -e "s|@TEMPLATES@|$state/templates|" \
        -e "s|@UID@|$SITE_USER|" \
        -e "s|@RESOURCES@|$resources|" \
        "$site_root/examples/korvane.conf" > "$state/cgi-bin/$lang/korvane.conf"
  done
  chmod -R a+rX "$state/cgi-bin"

  rm -rf "$state/resources"
  cp -R "$site_root/resources" "$state/resources"
  chmod -R a+rX "$state/resources"

  mkdir -p "$state/htdocs"
  {
    echo '<!DOCTYPE html><html><head><meta charset="utf-8"><title>KorvaneWeb demo</title></head><body style="font-family:sans-serif">'
    echo '<h1>KorvaneWeb demo</h1><ul>'
    echo '<li><a href="/cgi-bin/en/run/demo">Editor (English)</a></li>'
    echo '<li><a href="/cgi-bin/cs/run/demo">Editor (Czech)</a></li>'
    echo '<li><a href="/demo/">The published pages</a> (on their own port)</li></ul></body></html>'
  } > "$state/htdocs/index.html"

  site_write_htpasswd "$state" || return 1

  if [ "$SITE_USER" != "$(id -un)" ]; then
    chown -R "$SITE_USER:" "$state/publication" || return 1
    # The children must reach the state directory through its parents.
    if ! runuser -u "$SITE_USER" -- test -x "$state/cgi-bin/en/run" 2>/dev/null ||
       ! runuser -u "$SITE_USER" -- test -w "$state/publication" 2>/dev/null; then
      site_die "$SITE_USER cannot reach $state (a parent directory is closed to it); choose another state directory"
      return 1
    fi
  fi
}

# htpasswd from examples/users (login:password per line), bcrypt hashes.
site_write_htpasswd() {
  local state=$1 login pass
  command -v htpasswd >/dev/null || { site_die "htpasswd missing (Debian package apache2-utils)"; return 1; }
  rm -f "$state/htpasswd.new"
  while IFS=: read -r login pass; do
    [ -n "$login" ] || continue
    if [ -e "$state/htpasswd.new" ]; then
      htpasswd -b -B "$state/htpasswd.new" "$login" "$pass" 2>/dev/null
    else
      htpasswd -c -b -B "$state/htpasswd.new" "$login" "$pass" 2>/dev/null
    fi || { site_die "htpasswd failed"; return 1; }
  done < "$site_root/examples/users"
  chmod 644 "$state/htpasswd.new"
  mv "$state/htpasswd.new" "$state/htpasswd"
}

# site_write_conf STATE PORT [extra config file to include]
#   The editor on PORT; the published pages on SITE_PUBLISHED_PORT when it is
#   set, else on the first free port above PORT. Sets SITE_PUBLISHED_PORT and
#   SITE_PUBLISHED_URL (the publication's URL on that port).
site_write_conf() {
  local state=$1 port=$2 extra=${3:-}
  site_find_httpd || return 1
  local pubport=${SITE_PUBLISHED_PORT:-}
  if [ -z "$pubport" ] || [ "$pubport" = "$port" ]; then
    pubport=$(site_free_port $((port + 1))) || return 1
  fi
  SITE_PUBLISHED_PORT=$pubport
  # The toolbox's programs, on the editor's origin, when toolbox_layout
  # (scripts/lib/toolbox.sh) has put them in place.
  local toolbox_lines=""
  if [ -f "$state/httpd/toolbox.conf" ]; then
    toolbox_lines="  Include \"$state/httpd/toolbox.conf\""
  fi
  SITE_PUBLISHED_URL=http://127.0.0.1:$pubport/demo
  mkdir -p "$state/httpd/logs" "$state/httpd/run" "$state/published-root"
  local user_lines=""
  if [ "$(id -u)" = 0 ]; then
    user_lines="User $SITE_USER
Group $(id -gn "$SITE_USER")"
  fi
  cat > "$state/httpd/httpd.conf" <<EOF
# Written by scripts/serve: a server of its own, on the loopback only.
ServerRoot "$state/httpd"
DefaultRuntimeDir "$state/httpd/run"
PidFile "$state/httpd/run/httpd.pid"
Listen 127.0.0.1:$port
Listen 127.0.0.1:$pubport
ServerName 127.0.0.1:$port
ServerTokens Prod
Timeout 60
KeepAlive On

LoadModule mpm_prefork_module $SITE_MODULES/mod_mpm_prefork.so
LoadModule authn_core_module $SITE_MODULES/mod_authn_core.so
LoadModule authn_file_module $SITE_MODULES/mod_authn_file.so
LoadModule authz_core_module $SITE_MODULES/mod_authz_core.so
LoadModule authz_user_module $SITE_MODULES/mod_authz_user.so
LoadModule auth_basic_module $SITE_MODULES/mod_auth_basic.so
LoadModule alias_module $SITE_MODULES/mod_alias.so
LoadModule cgi_module $SITE_MODULES/mod_cgi.so
LoadModule mime_module $SITE_MODULES/mod_mime.so
LoadModule dir_module $SITE_MODULES/mod_dir.so

$user_lines
StartServers 4
MinSpareServers 4
MaxSpareServers 16
MaxRequestWorkers 64

ErrorLog "$state/httpd/logs/error.log"
LogLevel warn
LogFormat "%h %u %t \"%r\" %>s %b %D" timed
CustomLog "$state/httpd/logs/access.log" timed
TypesConfig /etc/mime.types
AddDefaultCharset Off

<Directory />
  AllowOverride None
  Options None
  Require all denied
</Directory>

DirectoryIndex index.html
<Directory "$state/htdocs">
  Require all granted
</Directory>
<Directory "$state/resources">
  Require all granted
</Directory>
# The published pages. The editor's own files stay private.
<Directory "$state/publication">
  Require all granted
  <FilesMatch "^(content\.(od|txt|lock)|abstract\.txt|newsubdoc\.od)\$|^\.">
    Require all denied
  </FilesMatch>
</Directory>
<Directory "$state/published-root">
  Require all granted
</Directory>
<Directory "$state/cgi-bin">
  AuthType Basic
  AuthName "KorvaneWeb demo"
  AuthBasicProvider file
  AuthUserFile "$state/htpasswd"
  Require valid-user
  <Files "korvane.conf">
    Require all denied
  </Files>
</Directory>
# The editor's pages are Windows-1250: the Czech build's texts, the code
# table and the demo templates are, and a browser posts a form in the code
# page of the page that holds it. Only these two directories: an HTTP
# charset overrides a page's own, and the toolbox and the resource pages
# declare theirs.
<Directory "$state/cgi-bin/en">
  AddDefaultCharset windows-1250
</Directory>
<Directory "$state/cgi-bin/cs">
  AddDefaultCharset windows-1250
</Directory>

# The editor: its programs, one directory per language build, behind basic
# authentication (the programs take the login from REMOTE_USER), and the
# static resource pages. No published page: /demo only sends the browser to
# the publication's own port.
<VirtualHost 127.0.0.1:$port>
  ServerName 127.0.0.1:$port
  DocumentRoot "$state/htdocs"
  # /KorvaneResource/cs gives the resource pages Czech labels.
  Alias /KorvaneResource/cs "$state/resources"
  Alias /KorvaneResource "$state/resources"
  Alias /favicon.ico "$state/resources/favicon.ico"
  ScriptAlias /cgi-bin/en/ "$state/cgi-bin/en/"
  ScriptAlias /cgi-bin/cs/ "$state/cgi-bin/cs/"
  Redirect /demo http://127.0.0.1:$pubport/demo
$toolbox_lines
</VirtualHost>

# The published pages, whose HTML is the authors', on an origin of their
# own: nothing on them can read the editor's pages or pass the programs'
# origin check. The links back into the editor (its programs and
# resources) go to the editor's port.
<VirtualHost 127.0.0.1:$pubport>
  ServerName 127.0.0.1:$pubport
  DocumentRoot "$state/published-root"
  RedirectMatch ^/\$ /demo/
  Alias /demo "$state/publication"
  Alias /favicon.ico "$state/resources/favicon.ico"
  Redirect /cgi-bin http://127.0.0.1:$port/cgi-bin
  Redirect /KorvaneResource http://127.0.0.1:$port/KorvaneResource
</VirtualHost>
EOF
  if [ -n "$extra" ]; then
    echo "Include \"$extra\"" >> "$state/httpd/httpd.conf"
  fi
  "$SITE_HTTPD" -t -f "$state/httpd/httpd.conf" >/dev/null 2>"$state/httpd/configtest.log" || {
    cat "$state/httpd/configtest.log" >&2
    site_die "Apache refused the configuration $state/httpd/httpd.conf"
    return 1
  }
}

# site_start STATE: starts Apache in the background (foreground mode, so it
# is our child) and waits until it answers. Sets SITE_HTTPD_PID.
site_start() {
  local state=$1 port
  port=$(sed -n 's/^Listen 127.0.0.1://p' "$state/httpd/httpd.conf" | head -n 1)
  rm -f "$state/httpd/run/httpd.pid"
  # A session of its own: on shutdown Apache signals its whole process
  # group, which must not be ours.
  setsid "$SITE_HTTPD" -f "$state/httpd/httpd.conf" -DFOREGROUND </dev/null &
  SITE_HTTPD_PID=$!
  SITE_HTTPD_PIDFILE=$state/httpd/run/httpd.pid
  local i
  for i in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      return 0
    fi
    if ! kill -0 "$SITE_HTTPD_PID" 2>/dev/null; then
      tail -n 20 "$state/httpd/logs/error.log" >&2 2>/dev/null
      site_die "Apache did not start (see $state/httpd/logs/error.log)"
      return 1
    fi
    sleep 0.1
  done
  site_die "Apache does not answer on 127.0.0.1:$port"
}

# site_stop: stops the Apache started by site_start and waits for it.
site_stop() {
  local pid=""
  [ -n "${SITE_HTTPD_PIDFILE:-}" ] && pid=$(cat "$SITE_HTTPD_PIDFILE" 2>/dev/null)
  [ -n "$pid" ] || pid=${SITE_HTTPD_PID:-}
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null
  fi
  if [ -n "${SITE_HTTPD_PID:-}" ]; then
    wait "$SITE_HTTPD_PID" 2>/dev/null
  fi
  SITE_HTTPD_PID=""
}

# site_publish_url STATE URL: GLOBAL "URL:" of the publication's root
# content.od := URL (the only line changed; the file keeps its owner). Says
# "changed" on stdout when the value was another.
site_publish_url() {
  local state=$1 url=$2 od=$1/publication/content.od old
  [ -f "$od" ] || { site_die "$od is missing"; return 1; }
  old=$(sed -n '/^@GLOBAL/,/^}/s/^URL:\(.*\)$/\1/p' "$od" | head -n 1)
  [ "$old" = "$url" ] && return 0
  if grep -q '^URL:' <(sed -n '/^@GLOBAL/,/^}/p' "$od"); then
    sed -i "/^@GLOBAL/,/^}/s|^URL:.*\$|URL:$url|" "$od" || return 1
  else
    sed -i "/^@GLOBAL/,/^}/{/^{/a\\
URL:$url
}" "$od" || return 1
  fi
  if [ "$SITE_USER" != "$(id -un)" ]; then
    chown "$SITE_USER:" "$od" || return 1
  fi
  echo changed
}

# site_generate STATE LOGIN: regenerates every page of the publication with
# the built save program (EVENT 109 at the root), run as a web server would.
site_generate() {
  local state=$1 login=$2 out
  # save changes files only on a POST.
  local body="EVENT=109&ARTICLEPATH=%2F&ARTICLENAME="
  local run=(env -i PATH=/usr/bin:/bin REQUEST_METHOD=POST PATH_INFO=/demo
             SCRIPT_NAME=/cgi-bin/en/save REMOTE_USER="$login"
             CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=${#body} ./save)
  if [ "$SITE_USER" != "$(id -un)" ]; then
    out=$(cd "$state/cgi-bin/en" && printf '%s' "$body" | runuser -u "$SITE_USER" -- "${run[@]}") || true
  else
    out=$(cd "$state/cgi-bin/en" && printf '%s' "$body" | "${run[@]}") || true
  fi
  [ -s "$state/publication/index.html" ] || {
    echo "$out" >&2
    site_die "save did not generate the pages"
    return 1
  }
}
