#!/usr/bin/perl
# SPDX-License-Identifier: MIT
# timestamp_server.pl: an RFC 3161 time-stamp server on the loopback interface, for the signing test.
#
#   perl timestamp_server.pl PORT-FILE OPENSSL-TS-CONFIG
#
# Listens on a free port of 127.0.0.1, writes its number to PORT-FILE, and answers each HTTP POST of a
# time-stamp query with the reply `openssl ts -reply` makes under the given configuration. It serves
# until it is ended.
use strict;
use warnings;
use IO::Socket::INET;
use File::Temp qw(tempdir);

my ($port_file, $config) = @ARGV;
die "usage: timestamp_server.pl PORT-FILE OPENSSL-TS-CONFIG\n" unless defined $config;
my $server = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 5, ReuseAddr => 1)
    or die "timestamp_server.pl: cannot listen: $!\n";
my $scratch = tempdir(CLEANUP => 1);
{
    open(my $out, '>', "$port_file.new") or die "$port_file: $!\n";
    print {$out} $server->sockport(), "\n";
    close($out);
    rename("$port_file.new", $port_file) or die "$port_file: $!\n";
}

while (my $client = $server->accept()) {
    binmode($client);
    my $length = 0;
    while (my $line = <$client>) {
        last if $line =~ /^\r?\n$/;
        $length = $1 if $line =~ /^Content-Length:\s*(\d+)/i;
    }
    my $query = '';
    while (length($query) < $length) {
        my $got = read($client, $query, $length - length($query), length($query));
        last unless $got;
    }
    open(my $q, '>:raw', "$scratch/query") or die;
    print {$q} $query;
    close($q);
    my $status = system('openssl', 'ts', '-reply', '-config', $config, '-queryfile', "$scratch/query",
        '-out', "$scratch/reply");
    my $reply = '';
    if ($status == 0 && open(my $r, '<:raw', "$scratch/reply")) {
        local $/;
        $reply = <$r>;
        close($r);
    }
    if (length $reply) {
        print {$client} "HTTP/1.1 200 OK\r\nContent-Type: application/timestamp-reply\r\n",
            "Content-Length: ", length($reply), "\r\nConnection: close\r\n\r\n", $reply;
    } else {
        print {$client} "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    close($client);
}
