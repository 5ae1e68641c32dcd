namespace keslo {
const char* core_version() { return KESLO_VERSION; }
}  // namespace keslo
