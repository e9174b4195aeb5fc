# The fuzz targets by corpus name (fuzz/corpus/NAME, binary fuzz_NAME) and
# the libFuzzer options each runs with; sourced by fuzz_smoke.sh and
# fuzz_campaign.sh.
FUZZ_TARGETS=(store_image smi_handler certificate_parser signature_lists boot_flash
              request_sequence auth_write pe_image whole_image_map)
declare -A FUZZ_OPTIONS=(
  [store_image]="-max_len=65536 -dict=fuzz/store_image.dict"
  [smi_handler]="-max_len=8192"
  [certificate_parser]="-max_len=4096 -dict=fuzz/certificate.dict"
  [signature_lists]="-max_len=8192"
  [boot_flash]="-max_len=65536 -dict=fuzz/store_image.dict"
  [request_sequence]="-max_len=4096"
  [auth_write]="-max_len=16384"
  [pe_image]="-max_len=131072 -dict=fuzz/pe_image.dict"
  [whole_image_map]="-max_len=65536"
)
