import { useId } from 'react';
import type { CryptographicInterface, ToolEntry } from '../../api/types';
import { CertificateButton } from '../CertificateButton/CertificateButton';
import { EnableSwitch } from '../EnableSwitch/EnableSwitch';
import { FieldReason } from '../FieldReason/FieldReason';
import { GroupSelect } from '../GroupSelect/GroupSelect';
import { HostSelect } from '../HostSelect/HostSelect';
import { PROCESS_WARNING_TEXT, ProcessWarning } from '../ProcessWarning/ProcessWarning';
import {
  ALWAYS_ON,
  certificateDisabledReason,
  groupDisabledReason,
  hostDisabledReason,
} from '../../lib/disabledReasons';
import type { FormField } from './configuration';
import { useInterfaceConfiguration } from './useInterfaceConfiguration';
import './InterfaceConfiguration.css';

export interface InterfaceConfigurationProps {
  displayName: string;
  canBeDisabled: boolean;
  interfaceType: CryptographicInterface;
  tool?: ToolEntry;
  onSaved?: (tool: ToolEntry) => void;
}

// What the switch says while its state differs from the applied one.
export const TAKES_EFFECT_ON_APPLY = 'Takes effect on Apply';

// Any change of interface or tool gives a fresh form with fresh loading.
export function InterfaceConfiguration(props: InterfaceConfigurationProps) {
  const key = JSON.stringify([props.interfaceType, props.tool?.displayName ?? null, props.tool?.tool ?? null]);
  return <ConfigurationForm key={key} {...props} />;
}

function ConfigurationForm({ displayName, canBeDisabled, interfaceType, tool, onSaved }: InterfaceConfigurationProps) {
  const form = useInterfaceConfiguration({ canBeDisabled, interfaceType, tool, onSaved });
  const id = useId();
  const hostId = `${id}-host`;
  const certificateLabelId = `${id}-certificate-label`;
  const certificateButtonId = `${id}-certificate`;
  const groupId = `${id}-group`;
  const pendingId = `${id}-pending`;
  const reasonId = (field: FormField) => `${id}-${field}-reason`;
  const { isEnabled, communicatorHostname, selectedGroup } = form.current;
  const facts = { isEnabled, communicatorHostname, isUploaded: form.isUploaded };
  const { reasons } = form;
  const describedBy = (field: FormField) => (reasons[field] === undefined ? undefined : reasonId(field));
  // The reason of `field` in a row of its own under the field.
  const reasonRow = (field: FormField) => {
    const reason = reasons[field];
    if (reason === undefined) return null;
    return (
      <div className={`interface-configuration__reason interface-configuration__reason--${field}`}>
        <FieldReason id={reasonId(field)} reason={reason} />
      </div>
    );
  };
  const switchDescription = [form.enabledPending ? pendingId : undefined, describedBy('enable')].filter(Boolean);

  return (
    <div className="interface-configuration">
      <form className="interface-configuration__form" onSubmit={form.apply} noValidate>
        <h2 className="interface-configuration__interface-name">{displayName}</h2>
        <div className="interface-configuration__enable">
          {form.enabledPending && (
            <span id={pendingId} className="interface-configuration__pending">
              {TAKES_EFFECT_ON_APPLY}
            </span>
          )}
          {form.showProcessWarning && <ProcessWarning />}
          <EnableSwitch
            checked={isEnabled}
            disabled={!canBeDisabled}
            onChange={form.setEnabled}
            disabledReason={ALWAYS_ON}
            describedBy={switchDescription.length > 0 ? switchDescription.join(' ') : undefined}
          />
        </div>
        {(reasons.enable !== undefined || form.showProcessWarning) && (
          <div className="interface-configuration__reason interface-configuration__reason--enable">
            {reasons.enable !== undefined && <FieldReason id={reasonId('enable')} reason={reasons.enable} />}
            {form.showProcessWarning && (
              <FieldReason
                className="interface-configuration__process-warning"
                tone="warning"
                reason={form.processWarning ?? { title: PROCESS_WARNING_TEXT, detail: null }}
              />
            )}
          </div>
        )}

        <label className="interface-configuration__communicator-input-label" htmlFor={hostId}>
          Communicator Host
        </label>
        <div className="interface-configuration__communicator-input">
          <HostSelect
            inputId={hostId}
            value={communicatorHostname}
            options={form.hostOptions}
            disabled={!isEnabled}
            onChoose={form.chooseHost}
            onCreate={form.createHost}
            disabledReason={hostDisabledReason(facts)}
            describedBy={describedBy('host')}
          />
        </div>
        {reasonRow('host')}

        <label
          id={certificateLabelId}
          className="interface-configuration__file-upload-label"
          htmlFor={certificateButtonId}
        >
          Communicator Cert
        </label>
        <div className="interface-configuration__file-upload">
          <CertificateButton
            id={certificateButtonId}
            labelId={certificateLabelId}
            describedBy={describedBy('certificate')}
            isUploaded={form.isUploaded}
            chosenPath={form.chosenPath}
            summary={form.certificateSummary}
            disabled={!isEnabled || communicatorHostname === ''}
            disabledReason={certificateDisabledReason(facts)}
            onClick={form.chooseCertificate}
          />
        </div>
        {reasonRow('certificate')}

        <label className="interface-configuration__select-pubkey-label" htmlFor={groupId}>
          Group
        </label>
        <div className="interface-configuration__select-pubkey">
          <GroupSelect
            inputId={groupId}
            groups={form.groups}
            selectedGroup={selectedGroup}
            disabled={!isEnabled || communicatorHostname === '' || !form.isUploaded}
            disabledHint={groupDisabledReason(facts) ?? null}
            describedBy={describedBy('group')}
            status={form.groupsStatus}
            onChoose={form.chooseGroup}
            onRetry={form.retryGroups}
          />
        </div>
        {reasonRow('group')}

        <div className="interface-configuration__apply-button">
          <button type="submit" className="form__apply" aria-describedby={describedBy('save')}>
            Apply
          </button>
        </div>
        {reasonRow('save')}
      </form>
    </div>
  );
}
