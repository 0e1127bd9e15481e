#!/usr/bin/perl
# Completes the LV2 description that JUCE's LV2 helper writes at build time (dsp.ttl in the
# bundle), in the forms LV2 allows for patch parameters:
#   - every float parameter gets its unit (units:s, units:ms, units:hz, units:pc, units:db, a
#     custom unit for the bass multiplier) and the freeze note units:midiNote;
#   - switches get the range atom:Bool (a toggle) and choices and the note atom:Int (an integer);
#     choices keep their labelled scale points; lv2:portProperty, which only ports may carry,
#     goes;
#   - the sidechain ports are named "Sidechain L" / "Sidechain R" in the "Sidechain" group;
#   - the author's e-mail becomes a mailto: URI.
# The parameters' kinds and units come from the plug-in itself, through the renderer's parameter
# listing, so the description follows the parameter set without a second table.
# Usage: amend-lv2-ttl.pl path/to/mirravane-render path/to/Mirravane.lv2
use strict;
use warnings;

my ($render, $bundle) = @ARGV;
die "usage: $0 RENDERER BUNDLE\n" unless defined $bundle;

my %unitFor = ('%' => 'units:pc', 's' => 'units:s', 'ms' => 'units:ms', 'Hz' => 'units:hz', 'dB' => 'units:db');

# id -> kind (float, switch, choice, integer) and unit
my %kind;
my %unit;
open my $list, '-|', $render, '--list-params' or die "$render: $!\n";
my $header = <$list>;
while (my $line = <$list>)
{
    chomp $line;
    my ($index, $id, $name, $range, $default, $label) = split /\t/, $line, -1;
    next unless defined $label;
    if ($range eq 'off|on')       { $kind{$id} = 'switch'; }
    elsif ($range =~ /\|/)        { $kind{$id} = 'choice'; }
    elsif ($label eq '')          { $kind{$id} = 'integer'; }
    else                          { $kind{$id} = 'float'; $unit{$id} = $unitFor{$label} // 'plug:unit_' . lc ($label =~ s/\W//gr); }
}
close $list or die "$render --list-params failed\n";
die "no parameters listed by $render\n" unless %kind;

my $path = "$bundle/dsp.ttl";
my $text = slurp ($path);
exit 0 if $text =~ /# amended:/;

my %customUnits;

# One block per parameter: "plug:ID\n\ta lv2:Parameter ; ... .\n\n"
$text =~ s{^plug:(\w+)\n\ta lv2:Parameter ;\n(.*?) \.\n\n}{
    my ($id, $body) = ($1, $2);
    my $kind = $kind{$id} or die "$path: parameter $id is not in the renderer's list\n";
    $body =~ s/\t ;\n/ ;\n/g;
    $body =~ s/^\tlv2:portProperty[^\n]*;\n//m;
    $body =~ s/ +$//mg;
    if ($kind eq 'switch')
    {
        $body =~ s/rdfs:range atom:Float/rdfs:range atom:Bool/;
    }
    elsif ($kind eq 'choice' || $kind eq 'integer')
    {
        $body =~ s/rdfs:range atom:Float/rdfs:range atom:Int/;
        $body .= " ;\n\tunits:unit units:midiNote" if $kind eq 'integer';
    }
    else
    {
        $body .= " ;\n\tunits:unit $unit{$id}";
        $customUnits{$unit{$id}} = 1 if $unit{$id} =~ /^plug:/;
    }
    "plug:$id\n\ta lv2:Parameter ;\n$body .\n\n";
}gmse;

# Units LV2 does not define (the bass multiplier's "x").
for my $custom (sort keys %customUnits)
{
    $text =~ s{(\n<https?://[^>\n]*>\n)}{\n$custom\n\ta units:Unit ;\n\trdfs:label "times" ;\n\tunits:symbol "x" ;\n\tunits:render "%.2f x" .\n$1};
}

# The sidechain: the third and fourth audio inputs, in the second input group.
$text =~ s/lv2:name "Audio In 3"/lv2:name "Sidechain L"/ or die "$path: sidechain port 3 not found\n";
$text =~ s/lv2:name "Audio In 4"/lv2:name "Sidechain R"/ or die "$path: sidechain port 4 not found\n";
$text =~ s/(plug:input_group_2\n\ta pg:InputGroup ;\n\tlv2:name )"[^"]*"/$1"Sidechain"/ or die "$path: sidechain group not found\n";

# An e-mail address is a mailto: URI, not a file inside the bundle.
$text =~ s/foaf:mbox <(?!mailto:)([^>]+)>/foaf:mbox <mailto:$1>/;

# The plug-in is a reverb, and a doap:Project, which doap:maintainer and doap:release describe.
$text =~ s/^(<[^>\n]+>\n(?:\tui:ui <[^>]*> ;\n)?\ta lv2:Plugin) ;/$1 , lv2:ReverbPlugin , doap:Project ;/m
    or die "$path: plug-in subject not found\n";

spew ($path, "# amended: units, switches, integers, sidechain names, mailto (scripts/amend-lv2-ttl.pl)\n" . $text);

# manifest.ttl: the factory presets store the program number under a property of the plug-in's
# own, which a validator wants declared.
my $manifest = "$bundle/manifest.ttl";
my $presets = slurp ($manifest);
if ($presets !~ /# amended:/ && $presets =~ /state:state \[ <([^>]+:Program)>/)
{
    my $program = $1;
    $presets = "# amended: program property declared (scripts/amend-lv2-ttl.pl)\n" . $presets
             . "<$program>\n\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
             . "\trdfs:label \"program\" ;\n"
             . "\trdfs:comment \"Index of the factory preset a preset loads.\" ;\n"
             . "\trdfs:range xsd:int .\n";
    spew ($manifest, $presets);
}

# ui.ttl: ui:noUserResize is a feature, not extension data, and opts:interface is extension data,
# not a feature.
my $uiPath = "$bundle/ui.ttl";
if (-e $uiPath)
{
    my $ui = slurp ($uiPath);
    if ($ui !~ /# amended:/)
    {
        $ui =~ s/(lv2:extensionData\n(?:\t\t[^\n]*\n)*?)\t\tui:noUserResize ,\n/$1/;
        $ui =~ s/(lv2:optionalFeature\n(?:\t\t[^\n]*\n)*?)\t\topts:interface ,\n/$1/;
        spew ($uiPath, "# amended: feature and extension lists (scripts/amend-lv2-ttl.pl)\n" . $ui);
    }
}

sub slurp
{
    my ($file) = @_;
    open my $handle, '<', $file or die "$file: $!\n";
    local $/;
    my $content = <$handle>;
    close $handle;
    return $content;
}

sub spew
{
    my ($file, $content) = @_;
    open my $handle, '>', $file or die "$file: $!\n";
    print $handle $content;
    close $handle;
}
