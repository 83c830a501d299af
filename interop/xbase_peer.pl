#!/usr/bin/perl
# Writes and reads dBASE tables with Perl's XBase module, as a peer for the interoperability
# tests of dbftool. Text in the tables is code page 437; text in the JSON is UTF-8.
#
#   xbase_peer.pl write TABLE.dbf VERSION [BLOCKSIZE] < spec.json
#       BLOCKSIZE: the memo file's block size (bytes 20-21 of its header) before the memos are
#       written, as dBASE IV's SET BLOCKSIZE gives it; XBase writes 512 by itself.
#       spec: {"fields": [[NAME, TYPE, WIDTH, DECIMALS], ...],
#              "records": [{"deleted": BOOL, "values": [VALUE, ...]}, ...]}
#       VALUE: a string (C, M; D as YYYYMMDD), a number (N), true or false (L), or null.
#   xbase_peer.pl read TABLE.dbf [ENCODING] > records.json
#       {"version": N, "fields": [NAME, ...], "types": [TYPE, ...],
#        "records": [{"deleted": BOOL, "values": [VALUE, ...]}, ...]}
#       Memo texts and character fields come as the stored bytes read in ENCODING (a name that
#       Perl's Encode knows, cp437 when it is not given).
use strict;
use warnings;

use Encode qw(decode encode);
use JSON::PP;
use XBase;

my ($command, $file, @arguments) = @ARGV;
die "usage: xbase_peer.pl write TABLE.dbf VERSION [BLOCKSIZE] | read TABLE.dbf [ENCODING]\n"
  unless defined $file;
my $json = JSON::PP->new->utf8->canonical;

sub cp437 { my ($s) = @_; return defined $s ? encode('cp437', $s) : undef; }

if ($command eq 'write') {
  my ($version, $block_size) = @arguments;
  local $/;
  my $spec = $json->decode(scalar <STDIN>);
  my @fields = @{ $spec->{fields} };
  my $table = XBase->create(
    name           => $file,
    version        => oct($version),
    field_names    => [ map { $_->[0] } @fields ],
    field_types    => [ map { $_->[1] } @fields ],
    field_lengths  => [ map { $_->[2] } @fields ],
    field_decimals => [ map { $_->[3] } @fields ],
  ) or die XBase->errstr;
  if (defined $block_size) {
    # XBase takes the block size from the memo file's header when it opens the table.
    $table->close or die $table->errstr;
    (my $memo = $file) =~ s/\.dbf$/.dbt/i;
    open(my $fh, '+<:raw', $memo) or die "$memo: $!\n";
    seek($fh, 20, 0) or die "$memo: $!\n";
    print $fh pack('v', $block_size) or die "$memo: $!\n";
    close $fh or die "$memo: $!\n";
    $table = XBase->new($file) or die XBase->errstr;
  }
  my $n = 0;
  for my $record (@{ $spec->{records} }) {
    my @values;
    for my $i (0 .. $#fields) {
      my $type  = $fields[$i][1];
      my $value = $record->{values}[$i];
      if ($type eq 'L') {
        $value = defined $value ? ($value ? 1 : 0) : undef;
      } elsif ($type eq 'C' or $type eq 'M') {
        $value = cp437($value);
      }
      push @values, $value;
    }
    $table->set_record($n, @values) or die $table->errstr;
    $table->delete_record($n) if $record->{deleted};
    $n++;
  }
  $table->close or die $table->errstr;
} elsif ($command eq 'read') {
  my $encoding = $arguments[0] // 'cp437';
  $XBase::CLEARNULLS = 0;  # character fields with their blanks, as stored
  my $table = XBase->new($file) or die XBase->errstr;
  my @types = $table->field_types;
  my @records;
  for my $n (0 .. $table->last_record) {
    my ($deleted, @values) = $table->get_record($n);
    die $table->errstr unless defined $deleted;
    for my $i (0 .. $#values) {
      next unless defined $values[$i];
      if ($types[$i] eq 'C' or $types[$i] eq 'M') {
        $values[$i] = decode($encoding, $values[$i]);
      } elsif ($types[$i] eq 'L') {
        $values[$i] = $values[$i] ? JSON::PP::true : JSON::PP::false;
      } else {
        $values[$i] = "$values[$i]";
      }
    }
    push @records, { deleted => ($deleted ? JSON::PP::true : JSON::PP::false), values => \@values };
  }
  print $json->encode({
    version => $table->{version},
    fields  => [ $table->field_names ],
    types   => \@types,
    records => \@records,
  }), "\n";
  $table->close;
} else {
  die "unknown command $command\n";
}
