import Switch from 'react-switch';
import './EnableSwitch.css';

interface EnableSwitchProps {
  checked: boolean;
  disabled: boolean;
  onChange: (checked: boolean) => void;
  // The tooltip while disabled.
  disabledReason?: string;
}

export function EnableSwitch({ checked, disabled, onChange, disabledReason }: EnableSwitchProps) {
  return (
    <span className="enable-switch__wrapper" title={disabled ? disabledReason : undefined}>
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
      />
    </span>
  );
}
