#!/usr/bin/env bash
# Lists the string literals with words in them (two letters in a row) that the program's code
# holds outside its word tables: every text a user reads belongs in a table, so that a change of
# wording, or a translation, touches the tables only. Include lines and comments are not code;
# the literals that are no text for a user (file names, the names of options and of /proc files)
# are listed in tools/unworded_literals.txt as "path: literal", the literal as it is written
# between its quotes, or as "path: *" for a file that holds no text for a user at all. The name
# given straight to TerminfoString, TerminfoWithParameters or getenv is no text either.
# Prints each literal found and not allowed as "path:line: literal"; exits 1 when there is one.
# Usage: tools/unworded_literals.sh [ROOT]   (ROOT: the source tree, by default this one's)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
[ -d src ] || { echo "no src/ under $root" >&2; exit 2; }
# The word tables: every file of src/ whose name ends in _words.
mapfile -t files < <(find src -type f \( -name '*.cpp' -o -name '*.h' \) ! -name '*_words.*' | sort)
[ "${#files[@]}" -gt 0 ] || exit 0
perl -e '
  my %allowed;
  if (open(my $list, "<", "tools/unworded_literals.txt")) {
    while (<$list>) {
      chomp;
      next if /^\s*(#|$)/;
      $allowed{$_} = 1 if /^\S+: /;
    }
  }
  my $found = 0;
  for my $path (@ARGV) {
    open(my $in, "<", $path) or die "$path: $!";
    my $text = do { local $/; <$in> };
    my ($line, $i, $n) = (1, 0, length $text);
    my $atLineStart = 1;
    my $includeLine = 0;
    while ($i < $n) {
      my $c = substr($text, $i, 1);
      my $two = substr($text, $i, 2);
      if ($c eq "\n") { ++$line; $atLineStart = 1; $includeLine = 0; ++$i; next; }
      if ($atLineStart && substr($text, $i) =~ /^[ \t]*#[ \t]*include\b/) { $includeLine = 1; }
      $atLineStart = 0 unless $c =~ /[ \t]/;
      if ($two eq "//") { my $end = index($text, "\n", $i); $i = $end < 0 ? $n : $end; next; }
      if ($two eq "/*") {
        my $end = index($text, "*/", $i + 2);
        $end = $end < 0 ? $n : $end + 2;
        $line += (substr($text, $i, $end - $i) =~ tr/\n//);
        $i = $end;
        next;
      }
      if ($c eq "\x27") {  # a character literal: skipped whole
        ++$i;
        while ($i < $n && substr($text, $i, 1) ne "\x27") { $i += substr($text, $i, 1) eq "\\" ? 2 : 1; }
        ++$i;
        next;
      }
      if ($c eq "\"") {
        my $start = ++$i;
        while ($i < $n && substr($text, $i, 1) ne "\"") { $i += substr($text, $i, 1) eq "\\" ? 2 : 1; }
        my $literal = substr($text, $start, $i - $start);
        ++$i;
        next if $includeLine;
        # The name of a terminal capability or of an environment variable, as the call that
        # asks for it is given it.
        my $before = substr($text, 0, $start - 1);
        next if $before =~ /\b(TerminfoString|TerminfoWithParameters|getenv)\($/;
        if ($literal =~ /[A-Za-z]{2}/ && !$allowed{"$path: $literal"} && !$allowed{"$path: *"}) {
          print "$path:$line: $literal\n";
          $found = 1;
        }
        next;
      }
      ++$i;
    }
  }
  exit $found;
' "${files[@]}"
