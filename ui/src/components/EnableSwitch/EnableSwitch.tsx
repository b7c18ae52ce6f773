import Switch from 'react-switch';
import { Hint } from '../Hint/Hint';
import './EnableSwitch.css';

interface EnableSwitchProps {
  checked: boolean;
  disabled: boolean;
  onChange: (checked: boolean) => void;
  // The hint while disabled.
  disabledReason?: string;
  // Id of the text by the switch that says when it takes effect, or why it could not.
  describedBy?: string;
}

export function EnableSwitch({ checked, disabled, onChange, disabledReason, describedBy }: EnableSwitchProps) {
  return (
    <Hint className="enable-switch__wrapper" text={disabled ? disabledReason : null}>
      <Switch
        className="enable-switch"
        checked={checked}
        disabled={disabled}
        onChange={(value) => onChange(value)}
        width={56}
        height={28}
        offColor="#888"
        onColor="#00e4d4"
        offHandleColor="#fff"
        onHandleColor="#fff"
        boxShadow="0px 1px 5px rgba(0, 0, 0, 0.6)"
        activeBoxShadow="0px 0px 1px 10px rgba(0, 0, 0, 0.2)"
        aria-label="Enabled"
        aria-describedby={describedBy}
      />
    </Hint>
  );
}
