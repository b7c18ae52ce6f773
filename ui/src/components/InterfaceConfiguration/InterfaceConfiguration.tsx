import { useId } from 'react';
import type { CryptographicInterface, ToolEntry } from '../../api/types';
import { CertificateButton } from '../CertificateButton/CertificateButton';
import { EnableSwitch } from '../EnableSwitch/EnableSwitch';
import { GroupSelect } from '../GroupSelect/GroupSelect';
import { HostSelect } from '../HostSelect/HostSelect';
import { ProcessWarning } from '../ProcessWarning/ProcessWarning';
import {
  ALWAYS_ON,
  certificateDisabledReason,
  groupDisabledReason,
  hostDisabledReason,
} from '../../lib/disabledReasons';
import { useInterfaceConfiguration } from './useInterfaceConfiguration';
import './InterfaceConfiguration.css';

export interface InterfaceConfigurationProps {
  displayName: string;
  canBeDisabled: boolean;
  interfaceType: CryptographicInterface;
  tool?: ToolEntry;
  onSaved?: (tool: ToolEntry) => void;
}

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
  const { isEnabled, communicatorHostname, selectedGroup } = form.current;
  const facts = { isEnabled, communicatorHostname, isUploaded: form.isUploaded };

  return (
    <div className="interface-configuration">
      <form className="interface-configuration__form" onSubmit={form.apply} noValidate>
        <h2 className="interface-configuration__interface-name">{displayName}</h2>
        <div className="interface-configuration__enable">
          {form.showProcessWarning && <ProcessWarning />}
          <EnableSwitch
            checked={isEnabled}
            disabled={!canBeDisabled}
            onChange={form.setEnabled}
            disabledReason={ALWAYS_ON}
          />
        </div>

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
          />
        </div>

        <label
          id={certificateLabelId}
          className="interface-configuration__file-upload-label"
          htmlFor={certificateButtonId}
        >
          Communicator Cert
        </label>
        <div className="interface-configuration__file-upload" title={certificateDisabledReason(facts)}>
          <CertificateButton
            id={certificateButtonId}
            labelId={certificateLabelId}
            isUploaded={form.isUploaded}
            chosenPath={form.chosenPath}
            summary={form.certificateSummary}
            disabled={!isEnabled || communicatorHostname === ''}
            onClick={form.chooseCertificate}
          />
        </div>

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
            status={form.groupsStatus}
            onChoose={form.chooseGroup}
            onRetry={form.retryGroups}
          />
        </div>

        <div className="interface-configuration__apply-button">
          <button type="submit" className="form__apply">
            Apply
          </button>
        </div>
      </form>
    </div>
  );
}
