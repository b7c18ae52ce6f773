import { act, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { EmulatorReport, EmulatorState } from '../../api/types';
import { deferred, fakeBackend, type Deferred } from '../../test/backend';
import { renderWithBackend, settle } from '../../test/render';
import { InterfaceConfiguration } from './InterfaceConfiguration';

vi.mock('../../api/invoke', () => ({ invoke: vi.fn() }));
vi.mock('../../api/dialog', () => ({ openCertificateDialog: vi.fn() }));

const RUNNING: EmulatorState = { running: true, restarting: false, reason: null };

function report(generation: number, pcsc: EmulatorState): EmulatorReport {
  return { generation, webauthn: RUNNING, pcsc };
}

// A back end with PC/SC switched on whose watch answers what the test says, call by call.
function watchedBackend() {
  const answers: Deferred<EmulatorReport>[] = [];
  const backend = fakeBackend({
    get_interface_configuration: () => ({ isEnabled: true, communicatorHostname: 'localhost', selectedGroup: '0x01' }),
    is_certificate_present: () => true,
    get_groups: () => [{ name: 'Signing', group_id: '0x01' }],
    watch_emulators: () => {
      const answer = deferred<EmulatorReport>();
      answers.push(answer);
      return answer.promise;
    },
  });
  const tell = async (next: EmulatorReport) => {
    await act(async () => answers[answers.length - 1].resolve(next));
    await settle();
  };
  return { backend, answers, tell };
}

const enableSwitch = () => screen.getByRole('switch');
const warning = () => document.querySelector('.interface-configuration__process-warning');

describe('an emulator that ends by itself', () => {
  it('shows the reason while it restarts, and the switch off once it is given up on', async () => {
    const { backend, answers, tell } = watchedBackend();
    const { user } = renderWithBackend(
      <InterfaceConfiguration displayName="PC/SC" canBeDisabled interfaceType="pcsc" tool={{ displayName: 'Any', tool: null }} />,
      backend,
    );
    await settle();
    expect(backend.watches[0].args).toEqual({ since: 0 });
    await tell(report(1, RUNNING));
    expect(warning()).toBeNull();
    expect(enableSwitch()).toBeChecked();

    await tell(report(2, { running: false, restarting: true, reason: 'vicc: error: lost the reader (exit status: 3)' }));
    expect(backend.watches.map((w) => w.args)).toEqual([{ since: 0 }, { since: 1 }, { since: 2 }]);
    expect(warning()).toHaveTextContent('PC/SC emulator stopped, restarting');
    expect(warning()).toHaveTextContent('vicc: error: lost the reader (exit status: 3)');
    expect(enableSwitch()).toBeChecked();

    await tell(report(3, { running: false, restarting: false, reason: 'It ended 4 times within a minute' }));
    expect(warning()).toHaveTextContent('PC/SC emulator stopped');
    expect(warning()).toHaveTextContent('It ended 4 times within a minute');
    expect(enableSwitch()).not.toBeChecked();
    expect(answers).toHaveLength(4);

    // Switched on again, Apply starts it.
    await user.click(enableSwitch());
    await user.click(screen.getByRole('button', { name: 'Apply' }));
    await settle();
    expect(backend.commands()).toContain('spawn_interface_process');
  });
});

describe('a form shown anew', () => {
  it('learns the state told before it came, without waiting for a change', async () => {
    const { backend, tell } = watchedBackend();
    const form = (
      <InterfaceConfiguration displayName="PC/SC" canBeDisabled interfaceType="pcsc" tool={{ displayName: 'Any', tool: null }} />
    );
    // The first form follows on; the second comes after the report, as a tool's form does.
    renderWithBackend(form, backend);
    await settle();
    await tell(report(1, { running: false, restarting: false, reason: 'It ended 4 times within a minute' }));
    renderWithBackend(form, backend);
    await settle();
    const warnings = document.querySelectorAll('.interface-configuration__process-warning');
    expect(warnings).toHaveLength(2);
    warnings.forEach((shown) => expect(shown).toHaveTextContent('It ended 4 times within a minute'));
    screen.getAllByRole('switch').forEach((shown) => expect(shown).not.toBeChecked());
  });
});
