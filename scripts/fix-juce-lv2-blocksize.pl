#!/usr/bin/perl
# JUCE's LV2 client resizes its audio buffer to each block's length in run(), keeping the old
# content, which reallocates on the audio thread whenever a block is longer than the one before
# (hosts vary block lengths at loop points, automation splits and region ends). The buffer is
# sized for the host's maximum block length when the plug-in is instantiated and is refilled
# from the ports on every run, so resize it without keeping content: that only moves the
# channel pointers within the memory it already has.
# Usage: fix-juce-lv2-blocksize.pl path/to/juce_audio_plugin_client_LV2.cpp
use strict;
use warnings;

my $path = shift or die "usage: $0 FILE\n";
open my $in, '<', $path or die "$path: $!\n";
local $/;
my $text = <$in>;
close $in;

exit 0 if $text =~ /mirravane: no reallocation in run/;

my $old = qr/( *)audio\.setSize \(audio\.getNumChannels\(\), static_cast<int> \(numSteps\), true, false, true\);(\r?\n)/;
$text =~ s/$old/$1\/\/ mirravane: no reallocation in run (the buffer holds the maximum block length)$2$1audio.setSize (audio.getNumChannels(), static_cast<int> (numSteps), false, false, true);$2/
    or die "$path: block resize in run() not found\n";

open my $out, '>', $path or die "$path: $!\n";
print $out $text;
close $out;
