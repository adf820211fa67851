# shellcheck shell=bash
# Shared by the start-up and save benchmarks: builds the runner, the static
# hello and the write loop (scripts/bench/*.cpp) into the build directory,
# and knows who the programs run as. Source it after setting $build.
#
# Every program is started by the runner the way Apache starts it: the
# runner drops to www-data once (when started as root; otherwise it stays
# the current user), and the publication's UID: names that same user, who
# owns the publication's files (user and group, as files it made itself).

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

bench_tools() {
  local out=$build/bench-tools src=$bench_root/scripts/bench f
  mkdir -p "$out"
  for f in runner hello write_loop; do
    if [ ! -x "$out/$f" ] || [ "$out/$f" -ot "$src/$f.cpp" ]; then
      ${CXX:-g++} -std=c++20 -O2 -Wall -Wextra -static "$src/$f.cpp" -o "$out/$f"
    fi
  done
  chmod 755 "$out" "$out"/*
  RUNNER=$out/runner
  HELLO=$out/hello
  HELLO_BUILT=$out/hello
  WRITE_LOOP=$out/write_loop
  if [ "$(id -u)" = 0 ] && id www-data >/dev/null 2>&1; then
    BENCH_USER=www-data
    BENCH_GROUP=$(id -gn www-data)
    RUNNER_AS=(--uid "$(id -u www-data)" --gid "$(id -g www-data)")
  else
    BENCH_USER=$(id -un)
    BENCH_GROUP=$(id -gn)
    RUNNER_AS=()
    echo "note: not root, so the programs run as $BENCH_USER without the drop to www-data" >&2
  fi
}

# A work directory the runtime user can reach; removed on exit unless KEEP=1.
# The hello is installed into it (see bench_program).
bench_workdir() {
  BENCH_WORK=$(mktemp -d /tmp/korvane-bench.XXXXXX)
  chmod 755 "$BENCH_WORK"
  [ "${KEEP:-}" = 1 ] || trap 'rm -rf "$BENCH_WORK"' EXIT
  mkdir -p "$BENCH_WORK/bin"
  chmod 755 "$BENCH_WORK/bin"
  HELLO=$(bench_install "$HELLO")
}

# bench_install FILE: a copy in the work directory's bin/, its path printed.
# Programs and baseline alike run as installed copies, as a server runs
# them. The copy is written out and dropped from the page cache, so that its
# first start reads it in as a program installed long ago is read: the
# pages that writing a copy leaves in the cache differ from copy to copy
# (with the memory's fragmentation), and made the ratios of single runs
# swing by a third.
bench_install() {
  local dest
  dest=${BENCH_BIN:-$BENCH_WORK/bin}/$(basename "$1")
  install -m 755 "$1" "$dest" && sync "$dest" &&
    dd if="$dest" iflag=nocache count=0 status=none && echo "$dest"
}

# bench_program NAME: installs the English build's program NAME (with the
# user look-up program beside it, as a deployment has it); prints its path.
bench_program() {
  [ -f "$build/bin/en/korvane-userdb" ] && install -m 755 "$build/bin/en/korvane-userdb" "${BENCH_BIN:-$BENCH_WORK/bin}/"
  bench_install "$build/bin/en/$1"
}

# bench_rounds NAME DIR RUNS: ROUNDS rounds (default 5) of the runner on the
# request in CGI_ENV, from directory DIR, RUNS runs of each command a round;
# every round starts fresh copies of the hello and of program NAME. Prints
# every round's lines and sets BENCH_RATIO to the median of the rounds'
# ratios. How fast a copy starts depends on how its pages happen to lie in
# the page cache, which stays so for the copy's life: one round measures one
# such draw (single rounds have come out a third apart), the median of
# several the usual case.
bench_rounds() {
  local name=$1 dir=$2 runs=$3 r out hello program ratios=()
  for r in $(seq 1 "${ROUNDS:-5}"); do
    BENCH_BIN=$BENCH_WORK/bin.$r
    mkdir -p "$BENCH_BIN" && chmod 755 "$BENCH_BIN"
    hello=$(bench_install "$HELLO_BUILT")
    program=$(bench_program "$name")
    out=$("$RUNNER" "${RUNNER_AS[@]}" --runs "$runs" --dir "$dir" "${CGI_ENV[@]}" \
      -- hello "$hello" -- "$name" "$program")
    unset BENCH_BIN
    echo "$out"
    grep -q "^$name .*exit 0" <<<"$out" || { echo "$name failed" >&2; return 1; }
    ratios+=("$(bench_ratio "$name" <<<"$out")")
  done
  BENCH_RATIO=$(printf '%s\n' "${ratios[@]}" | sort -g |
    awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  echo "$name: rounds x$(IFS=' '; echo "${ratios[*]}" | sed 's/ / x/g'), median x$BENCH_RATIO"
}

# bench_conf DIR PUBLICATION_ROOT TEMPLATES: korvane.conf for publication "bench".
bench_conf() {
  mkdir -p "$1"
  printf '@PATH\n{\nbench:%s\n}\n@PROPERTIES\n{\nUID:%s\nTemplatesPath:%s\n}\n' "$2" "$BENCH_USER" "$3" \
    >"$1/korvane.conf"
}

# bench_doc DIR TITLE TEXT: one document with its property file and texts.
bench_doc() {
  mkdir -p "$1"
  printf '@PROPERTIES\n{\nTitle:%s\nTemplate:page\nInSubdocList:CHECKED\nShowSubdocList:CHECKED\nGenParagraphTag:CHECKED\nAuthor:author\n}\n' \
    "$2" >"$1/content.od"
  printf '%s' "$3" >"$1/content.txt"
  printf 'About %s.' "$2" >"$1/abstract.txt"
}

# The page template of the benchmarks: title, texts, the subdocument list
# with titles and abstracts, the components.
bench_template() {
  mkdir -p "$1/page"
  cat >"$1/page/content.htmt" <<'TEMPLATE'
head($Article.Title){<HTML><HEAD><TITLE>%s</TITLE></HEAD><BODY>}
title($Article.Title){<H1>%s</H1>}
abstract(&Article.Abstract){<P><I>%s</I></P>}
text($Article.Content){<DIV>%s</DIV>}
list(){<UL>}
forsubdocuments(){li($Subdoc.Name, $Subdoc.Title, $Subdoc.Date){<LI><A HREF="%s/">%s</A> %s}}
list end(){</UL>}
forcomponents(){c($Component.Name, $Component.Size){<A HREF="%s">%s bytes</A>}}
tail(){</BODY></HTML>}
TEMPLATE
  printf '@ITEM1\n{\nTitle:Colour\nName:color\nType:TEXT\nSize:10\nParameters:\nValue:red\n}\n' \
    >"$1/page/content.od"
}

# The root document of publication "bench" with an editor, a user "author"
# and the workspace settings of both.
bench_root_doc() {
  mkdir -p "$1"
  printf '@GLOBAL\n{\nURL:http://www.example.org\nEditor:editor\n}\n@PROPERTIES\n{\nTitle:Home\nTemplate:page\nInSubdocList:CHECKED\nShowSubdocList:CHECKED\n}\n@editor\n{\nLongHead:CHECKED\nHideAbstract:CHECKED\nHideInput:CHECKED\n}\n' \
    >"$1/content.od"
  printf 'Home page text.' >"$1/content.txt"
}

# A text of n bytes.
bench_text() { head -c "$1" /dev/zero | tr '\0' 'x' | fold -w 70; }

# The env options of the runner for one CGI request of program PROG.
# bench_cgi PROG METHOD [BODY_FILE | QUERY]
bench_cgi() {
  local prog=$1 method=$2 data=${3:-}
  CGI_ENV=(--env REQUEST_METHOD="$method" --env PATH_INFO=/bench --env SCRIPT_NAME=/cgi-bin/kw/"$prog"
           --env REMOTE_USER=editor --env HTTP_USER_AGENT=Mozilla/5.0)
  if [ "$method" = POST ]; then
    CGI_ENV+=(--env CONTENT_TYPE=application/x-www-form-urlencoded
              --env CONTENT_LENGTH="$(stat -c %s "$data")" --stdin "$data")
  else
    CGI_ENV+=(--env QUERY_STRING="$data")
  fi
}

# The ratio printed by the runner for label L in its output (stdin).
bench_ratio() { awk -v l="$1" '$1 == l { sub("x", "", $5); print $5 }'; }
bench_median_us() { awk -v l="$1" '$1 == l { print $3 }'; }
