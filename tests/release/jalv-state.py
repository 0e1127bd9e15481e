#!/usr/bin/env python3
"""Writes a jalv state directory (jalv -l DIR) that sets the plug-in's Mod to 0 and leaves every
other setting at its default. The modulation's phase runs from the moment a host starts the
plug-in, which no two jalv runs share; without modulation the output depends on the input alone.
The state is the plug-in's own block (the framework's XML block: magic "VC2!", length, XML, NUL)
in the framework's base64 form, under the framework's LV2 state key. Usage: jalv-state.py DIR"""
import os
import struct
import sys

URI = "https://mirravane.audio/plugins/mirravane"
xml = b'<?xml version="1.0" encoding="UTF-8"?> <PARAMS><PARAM id="mod" value="0.0"/></PARAMS>'
block = struct.pack("<II", 0x21324356, len(xml) + 1) + xml + b"\0"

# The framework's base64: its own alphabet, six bits at a time from the lowest bit of each byte.
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = int.from_bytes(block, "little")
chars = (len(block) * 8 + 5) // 6
text = f"{len(block)}." + "".join(table[(bits >> (6 * i)) & 63] for i in range(chars))

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
with open(os.path.join(out, "manifest.ttl"), "w") as f:
    f.write(f"""@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .

<state.ttl> a pset:Preset ;
\tlv2:appliesTo <{URI}> ;
\trdfs:seeAlso <state.ttl> .
""")
with open(os.path.join(out, "state.ttl"), "w") as f:
    f.write(f"""@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .

<> a pset:Preset ;
\tlv2:appliesTo <{URI}> ;
\tstate:state [
\t\t<{URI}:StateString> "{text}"
\t] .
""")
