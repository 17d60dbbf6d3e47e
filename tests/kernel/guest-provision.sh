# The kernel stage's case of vantrel provision (sourced by guest.sh, in $work
# with office.bk, the printer's backup, there).
# Two settings and a block from a plan, read back by a second info.
start_printer
# The company's block: the printer's own with one byte changed, in a copy of office.bk.
"$vantrel" show --json office.bk >"$work/office-show.json"
python3 - "$work/office.bk" "$work/office-show.json" "$work/shop.bk" <<'PY' || fail "provision: no block to plan"
import json, sys
data = bytearray(open(sys.argv[1], 'rb').read())
block = bytes.fromhex(json.load(open(sys.argv[2]))["block_hex"])
at = data.index(block)
data[at + 10] ^= 0xFF
open(sys.argv[3], 'wb').write(data)
PY
printf 'match,serial,ip,gateway,block\nusb:%s,,192.168.0.30,192.168.0.254,shop.bk\n' "$iface" >"$work/plan.csv"
action provision 0 "$vantrel" provision --log "$work/provision.log" "$work/plan.csv"
sed 's/^/    /' "$work/provision.out"
grep -q "provisioned: row 2 (usb:$iface): set ip 192.168.0.30, gateway 192.168.0.254; block from shop.bk; checked" \
    "$work/provision.out" && pass "provision: two settings and a block sent and checked" || fail "provision: $(head -n 3 "$work/provision.out")"
action info-after-provision 0 "$vantrel" info --json
"$vantrel" show --json shop.bk >"$work/shop-show.json"
python3 - "$work/info-after-provision.out" "$work/shop-show.json" <<'PY' \
    && pass "provision: a second info reads the planned address, gateway and block" || fail "provision: a second info"
import json, sys
info, shop = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
sys.exit(not (info["ip_address"] == "192.168.0.30" and info["gateway"] == "192.168.0.254"
              and info["block_hex"] == shop["block_hex"]))
PY

