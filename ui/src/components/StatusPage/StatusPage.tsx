import { useEffect, useRef, useState, type RefObject } from 'react';
import { VirtualRows } from '../VirtualRows/VirtualRows';
import { refreshSetupStatus, useSetupStatus } from './setupStatusStore';
import { askedAgo, checkCommunicators, type CheckOutcome, type SeenTools } from './status';
import './StatusPage.css';

const INTERFACE_NAMES: [string, string][] = [
  ['webauthn', 'WebAuthn'],
  ['cryptoki', 'Cryptoki'],
  ['pcsc', 'PC/SC'],
];

const MARKS: Record<CheckOutcome['status'], string> = { ok: '✓', warning: '!', failed: '✗' };

type ScrollBox = RefObject<HTMLDivElement | null>;

function summary(checks: CheckOutcome[]): string {
  const failed = checks.filter((c) => c.status === 'failed').length;
  const warnings = checks.filter((c) => c.status === 'warning').length;
  if (failed === 0 && warnings === 0) return 'Everything is set up.';
  const parts = [];
  if (failed > 0) parts.push(`${failed} failed`);
  if (warnings > 0) parts.push(warnings === 1 ? '1 warning' : `${warnings} warnings`);
  return parts.join(', ');
}

function OutcomeList({ label, outcomes, scroller }: { label: string; outcomes: CheckOutcome[]; scroller: ScrollBox }) {
  return (
    <VirtualRows
      label={label}
      items={outcomes}
      itemKey={(o, index) => `${o.name}-${index}`}
      scroller={scroller}
      className="status-page__list"
      rowClassName={(o) => `status-page__item status-page__item--${o.status}`}
    >
      {(o) => (
        <>
          <span className="status-page__mark" aria-label={o.status}>
            {MARKS[o.status]}
          </span>
          <span className="status-page__name">{o.name}</span>
          <span className="status-page__detail">{o.detail}</span>
          {o.fix !== '' && <code className="status-page__fix">{o.fix}</code>}
        </>
      )}
    </VirtualRows>
  );
}

function servedText(tool: SeenTools[string][number]): string {
  if (!tool.served) return 'nothing configured';
  const which = tool.served.tool === null ? 'Any' : 'its own';
  return `${which}: ${tool.served.communicator_hostname}, group ${tool.served.group}`;
}

// What an adapter that sent an empty tool name is listed as.
export const EMPTY_TOOL_NAME = '(empty name)';

function SeenToolsList({ seen, scroller }: { seen: SeenTools; scroller: ScrollBox }) {
  const rows = INTERFACE_NAMES.flatMap(([key, displayName]) =>
    (seen[key] ?? []).map((tool) => ({ key, displayName, tool })),
  );
  if (rows.length === 0) return <p className="status-page__note">No tool has asked for a configuration yet.</p>;
  return (
    <VirtualRows
      label="Tools seen"
      items={rows}
      itemKey={({ key, tool }) => `${key}-${tool.tool}`}
      scroller={scroller}
      className="status-page__list"
      rowClassName={() => 'status-page__item status-page__item--tool'}
    >
      {({ displayName, tool }) => (
        <>
          <span className="status-page__interface">{displayName}</span>
          {tool.tool === '' ? (
            <span className="status-page__name status-page__name--empty">{EMPTY_TOOL_NAME}</span>
          ) : (
            <span className="status-page__name">{tool.tool}</span>
          )}
          <span className="status-page__detail">{askedAgo(tool.seconds_ago)}</span>
          <span className="status-page__served">{servedText(tool)}</span>
        </>
      )}
    </VirtualRows>
  );
}

// The set-up checks, the communicators on request, and the tools that asked the API.
export function StatusPage() {
  const { status, loading, error } = useSetupStatus();
  const [communicators, setCommunicators] = useState<CheckOutcome[] | undefined>(undefined);
  const [checking, setChecking] = useState(false);
  const [communicatorError, setCommunicatorError] = useState<string | undefined>(undefined);
  const body = useRef<HTMLDivElement>(null);

  useEffect(() => {
    void refreshSetupStatus();
  }, []);

  const onCheckCommunicators = () => {
    setChecking(true);
    setCommunicatorError(undefined);
    checkCommunicators()
      .then(setCommunicators, (reason: unknown) => setCommunicatorError(String(reason)))
      .finally(() => setChecking(false));
  };

  return (
    <div className="status-page">
      <div className="status-page__header">
        <h2 className="status-page__title">Status</h2>
        <button type="button" className="status-page__button" onClick={() => void refreshSetupStatus()} disabled={loading}>
          {loading ? 'Checking…' : 'Refresh'}
        </button>
        <button type="button" className="status-page__button" onClick={onCheckCommunicators} disabled={checking}>
          {checking ? 'Checking…' : 'Check communicators'}
        </button>
      </div>
      <div ref={body} className="status-page__body">
        {error !== undefined && <p className="status-page__error">Couldn't check the set-up: {error}</p>}
        {status && (
          <>
            <p className="status-page__summary">{summary(status.checks)}</p>
            <OutcomeList label="Set-up" outcomes={status.checks} scroller={body} />
          </>
        )}
        {!status && loading && <p className="status-page__note">Checking the set-up…</p>}
        {communicatorError !== undefined && (
          <p className="status-page__error">Couldn't check the communicators: {communicatorError}</p>
        )}
        {communicators && (
          <>
            <h3 className="status-page__section">Communicators</h3>
            {communicators.length === 0 ? (
              <p className="status-page__note">No communicator is configured.</p>
            ) : (
              <OutcomeList label="Communicators" outcomes={communicators} scroller={body} />
            )}
          </>
        )}
        {status && (
          <>
            <h3 className="status-page__section">Tools seen</h3>
            <SeenToolsList seen={status.seenTools} scroller={body} />
          </>
        )}
      </div>
    </div>
  );
}
