#!/usr/bin/perl
# JUCE's LV2 client copies every audio input port without a null check, so a host that leaves the
# ports of a disabled sidechain unconnected makes it read through a null pointer. Read such a port
# as silence instead. Usage: fix-juce-lv2-input.pl path/to/juce_audio_plugin_client_LV2.cpp
use strict;
use warnings;

my $path = shift or die "usage: $0 FILE\n";
open my $in, '<', $path or die "$path: $!\n";
local $/;
my $text = <$in>;
close $in;

exit 0 if $text =~ /mirravane: unconnected input/;

my $old = qr/( *)audio\.copyFrom \(i, 0, ports\.getBufferForAudioInput \(i\), audio\.getNumSamples\(\)\);(\r?\n)/;
$text =~ s/$old/$1\{ \/\/ mirravane: unconnected input reads as silence$2$1    if (const auto* src = ports.getBufferForAudioInput (i))$2$1        audio.copyFrom (i, 0, src, audio.getNumSamples());$2$1    else$2$1        audio.clear (i, 0, audio.getNumSamples());$2$1}$2/
    or die "$path: input copy loop not found\n";

open my $out, '>', $path or die "$path: $!\n";
print $out $text;
close $out;
