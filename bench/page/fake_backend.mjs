// The stand-in back end of the page bench: `get_configured_tools` lists `tools.count` tools
// named "tool-00000", "tool-00001", …; every other command answers as for a fresh store.
// Each call is counted in `tools.calls`.

export function toolCounts() {
  return [3, 10_000, 100_000];
}

export function toolNames(count) {
  return Array.from({ length: count }, (_, i) => `tool-${String(i).padStart(5, '0')}`);
}

const FRESH = {
  get_interface_configuration: () => null,
  is_certificate_present: () => false,
  get_stored_certificate: () => null,
  get_groups: () => [],
  is_interface_process_running: () => false,
  get_setup_status: () => ({ checks: [], seen_tools: {} }),
  get_seen_tools: () => ({ seen_tools: {} }),
};

export function answer(tools, cmd, args) {
  tools.calls.set(cmd, (tools.calls.get(cmd) ?? 0) + 1);
  if (cmd === 'get_configured_tools') {
    return args.cryptographicInterface === 'cryptoki' ? (tools.names ??= toolNames(tools.count)) : [];
  }
  return (FRESH[cmd] ?? (() => null))(args);
}
