#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# docs_links_test.sh: every relative link of the repository's Markdown files leads to a file or folder of the
# repository, and a link to a heading (file.md#heading) to a heading that is there.
#
#   docs_links_test.sh SOURCE-DIR      checks every *.md below SOURCE-DIR (build*/ folders and .git left out)
#   docs_links_test.sh --self-test     checks the check itself on a small tree of known faults
#
# Links to other sites (a scheme such as https:) are not followed: nothing is fetched at test time. Links
# inside code (indented or fenced blocks, `spans`) are not links. Anchors are made from headings as the
# repository's web view makes them: lower case, punctuation dropped, blanks turned into hyphens, and a
# heading that comes again gets -1, -2 … .
set -euo pipefail

fail() { echo "FAIL: $*" >&2; exit 1; }

# check ROOT: prints one line per broken link ("file:line: target: reason") and fails when there is any.
check() {
    local root=$1
    (cd "$root" && find . \( -path './build*' -o -path ./.git \) -prune -o -name '*.md' -type f -print0 |
        sort -z | perl -CSD -0 -e '
        use strict;
        use warnings;
        my $bad = 0;
        my %anchors;
        # The anchors of a Markdown file, from its ATX headings outside code blocks.
        sub anchors {
            my ($file) = @_;
            return $anchors{$file} if $anchors{$file};
            my %seen;
            my %set;
            open(my $in, "<", $file) or return {};
            my $fence = 0;
            while (my $line = <$in>) {
                if ($line =~ /^\s*(```|~~~)/) { $fence = !$fence; next; }
                next if $fence;
                next unless $line =~ /^#{1,6}\s+(.*?)\s*#*\s*$/;
                my $slug = lc $1;
                $slug =~ s/`//g;
                $slug =~ s/[^\w\- ]//g;
                $slug =~ s/ /-/g;
                my $n = $seen{$slug}++;
                $set{$n ? "$slug-$n" : $slug} = 1;
            }
            close $in;
            return $anchors{$file} = \%set;
        }
        sub normal {
            my @parts;
            for my $p (split m{/}, $_[0]) {
                next if $p eq "" || $p eq ".";
                if ($p eq "..") { return undef unless @parts; pop @parts; next; }
                push @parts, $p;
            }
            return join "/", @parts;
        }
        local $/ = "\0";
        my @files = map { chomp; s{^\./}{}; $_ } <STDIN>;
        for my $file (@files) {
            open(my $in, "<", $file) or die "$file: $!\n";
            local $/ = "\n";
            (my $dir = $file) =~ s{[^/]*$}{};
            my ($fence, $previous_blank, $in_code) = (0, 1, 0);
            while (my $line = <$in>) {
                if ($line =~ /^\s*(```|~~~)/) { $fence = !$fence; next; }
                next if $fence;
                # An indented block starts after a blank line and runs while lines stay indented.
                $in_code = ($line =~ /^(?: {4}|\t)/) && ($previous_blank || $in_code);
                $previous_blank = $line =~ /^\s*$/;
                next if $in_code;
                $line =~ s/`[^`]*`//g;
                while ($line =~ /\]\(\s*<?([^()\s>]+)>?(?:\s+"[^"]*")?\s*\)/g) {
                    my $target = $1;
                    next if $target =~ /^[A-Za-z][A-Za-z0-9+.\-]*:/;
                    my ($path, $anchor) = split /#/, $target, 2;
                    # %20 and the like stand for the bytes of the name, as in any link.
                    if ($path =~ /%[0-9A-Fa-f]{2}/) {
                        utf8::encode($path);
                        $path =~ s/%([0-9A-Fa-f]{2})/chr(hex($1))/ge;
                        utf8::decode($path);
                    }
                    my $where = "$file:$.: $target";
                    if ($path =~ m{^/}) { print "$where: an absolute path, not one relative to this file\n"; $bad = 1; next; }
                    my $resolved = $path eq "" ? $file : normal($dir . $path);
                    if (!defined $resolved) { print "$where: leads out of the repository\n"; $bad = 1; next; }
                    $resolved = "." if $resolved eq "";
                    if (!-e $resolved) { print "$where: no such file or folder\n"; $bad = 1; next; }
                    next unless defined $anchor && $anchor ne "";
                    if ($resolved !~ /\.md$/) { print "$where: a heading in a file that is not Markdown\n"; $bad = 1; next; }
                    if (!anchors($resolved)->{$anchor}) { print "$where: no heading with that anchor in $resolved\n"; $bad = 1; }
                }
            }
            close $in;
        }
        exit $bad;
    ')
}

if [ "${1:-}" = --self-test ]; then
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    mkdir -p "$tmp/docs" "$tmp/build-x" "$tmp/a b"
    cat >"$tmp/README.md" <<'MD'
# Title

## The same
## The same
## Qt's build: 6.4, `6.8` and more

Good: [a](docs/guide.md), [b](docs/guide.md#some-part), [c](#the-same-1), [d](#qts-build-64-68-and-more),
[e](docs/), [f](https://example.org/x), [g](a%20b), [h](<a b/c.md>), [i](a%20b/c.md#c).
Bad: [j](docs/missing.md), [k](docs/guide.md#no-such-part), [l](/etc/passwd), [m](../outside.md),
[n](#the-same-2), [o](LICENSE#x).
`[not a link](nowhere.md)`

    [not a link either](nowhere.md)

```sh
[nor this](nowhere.md)
```
MD
    printf '# Guide\n\n## Some part\n\nBack: [up](../README.md#title).\n' >"$tmp/docs/guide.md"
    printf '# C\n' >"$tmp/a b/c.md"
    printf 'licence\n' >"$tmp/LICENSE"
    printf '[left out](missing.md)\n' >"$tmp/build-x/notes.md"
    if check "$tmp" >"$tmp/out"; then
        fail "the check passed a tree with broken links"
    fi
    cat >"$tmp/expected" <<'TXT'
README.md:9: docs/missing.md: no such file or folder
README.md:9: docs/guide.md#no-such-part: no heading with that anchor in docs/guide.md
README.md:9: /etc/passwd: an absolute path, not one relative to this file
README.md:9: ../outside.md: leads out of the repository
README.md:10: #the-same-2: no heading with that anchor in README.md
README.md:10: LICENSE#x: a heading in a file that is not Markdown
TXT
    diff -u "$tmp/expected" "$tmp/out" || fail "the check did not report exactly the broken links"
    echo "PASS: the link check reports each kind of broken link and nothing else"
    exit 0
fi

[ $# -eq 1 ] || fail "usage: docs_links_test.sh SOURCE-DIR | --self-test"
if ! check "$1"; then
    fail "broken links in the Markdown files above"
fi
echo "PASS: every relative link of the Markdown files resolves"
