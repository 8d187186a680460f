#!/bin/sh
# Writes the seed corpus of every fuzz target into fuzz/corpus/TARGET/,
# from the example configuration and the kinds of input the tests use.
set -eu
cd "$(dirname "$0")"
seed() {  # seed TARGET NAME TEXT (printf format)
  mkdir -p "corpus/$1"
  printf -- "$3" > "corpus/$1/$2"
}
mkdir -p corpus/config
cp ../VEK.CFG corpus/config/example
seed config keywords 'mycall N0CALL-5\ntxdelay 300\npthresh 40\nfrack 5\nretry 7\nmaxframe 7\npaclen 128\ncapture 4096\nbeacon 10\nclockskew 1\n'
seed config texts 'ctext Welcome\nctext Second line\nbtext CQ CQ\nbaddr CQ via RELAY,WIDE2-2\n'
seed config ports 'pttport 0x378 2 0\ntxport 888,1\ncdport 0x3fe 0x80 1\nrxport 0x379 8\ninit 0x37a 0\n'
seed config macros 'define f1 ^[c\\r\ndefine f10 ~~^^text~\n'
seed config crlf 'mycall AB1CD\r\n# comment\r\n\r\nnormal 7\r\n'
seed macro alt '^[c\\r'
seed macro tilde '~~^^~'
seed macro plain 'hello there\\r'
seed path plain 'N0CALL'
seed path ssid 'N0CALL-15'
seed path via 'DEST via DIGI1,DIGI2-3 DIGI3'
seed path six 'D v A,B,C,E,F,G'
seed path hyphen '-5'
seed key_decode letters 'abc 123\r'
seed key_decode alt '\033c\033x'
seed key_decode fkeys '\033OP\033[15~\033[21~'
seed key_decode cursor '\033[A\033[B\033[5~\033[H'
seed key_decode utf8 '\342\224\214\303\251'
