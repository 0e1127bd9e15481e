#!/usr/bin/perl
# JUCE's LV2 client applies a parameter value from the host without telling the host what the
# parameter then holds. A host that rounds a value itself (a switch sent as a boolean) or sends one
# the parameter snaps keeps showing what it meant to send, not what the plug-in acts on. Answer
# every value from the host with a patch:Set of the parameter's value, written in the same run().
# Usage: fix-juce-lv2-answer.pl path/to/juce_audio_plugin_client_LV2.cpp
use strict;
use warnings;

my $path = shift or die "usage: $0 FILE\n";
open my $in, '<', $path or die "$path: $!\n";
local $/;
my $text = <$in>;
close $in;

exit 0 if $text =~ /mirravane: answer the host/;

my $old = qr/( *)(param->setValueNotifyingHost \(scaledValue\);\r?\n)( *)\}(\r?\n)/;
$text =~ s/$old/$1$2$3}$4$4$3\/\/ mirravane: answer the host with the value the parameter holds$4$3stateCache.setValueAndBits (it->second, param->getValue(), newClientValue);$4/
    or die "$path: host parameter setter not found\n";

open my $out, '>', $path or die "$path: $!\n";
print $out $text;
close $out;
