#!/usr/bin/env python3
"""Flatten the public WKB vectors (a JSON file of facts gathered from two
public geometry projects) into wkb_vectors.tsv for the WKB tests.

Columns: id, kind, flavour (iso, ewkb, 2d or -), base type (type code with
flags and ISO thousands removed, or -1), hex_ndr, hex_xdr, hex_input,
repeat (byte hex and count, for inputs too large to store).
Usage: make_wkb_vectors.py <wkb_examples.json> > wkb_vectors.tsv
"""
import json
import sys


def flavour(v):
    f = (v.get("header_computed") or {}).get("flavour") or ""
    if f.startswith("ISO"):
        return "iso"
    if f.startswith("EWKB"):
        return "ewkb"
    if f.startswith("2D"):
        return "2d"
    return "-"


def base_type(v):
    code = (v.get("header_computed") or {}).get("type_code")
    if code is None:
        return -1
    return (code & 0x0FFFFFFF) % 1000


def main():
    data = json.load(open(sys.argv[1]))
    for v in data["vectors"]:
        hex_input = v.get("hex_input") or ""
        if v.get("hex_input") is None and v.get("hex_input_description", "").startswith("two-character"):
            hex_input = "ff30"
        recipe = v.get("hex_recipe") or {}
        repeat = f"{recipe['repeat']}x{recipe['times']}" if recipe else "-"
        row = [v["id"], v["kind"], flavour(v), str(base_type(v)), v.get("hex_ndr") or "-",
               v.get("hex_xdr") or "-", hex_input or "-", repeat]
        print("\t".join(row))


if __name__ == "__main__":
    main()
